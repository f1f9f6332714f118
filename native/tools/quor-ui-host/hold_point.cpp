#include "hold_point.h"

#include <condition_variable>
#include <mutex>

#include "install/pause_points.h"

namespace quor_ui_host {
namespace {

std::mutex mutex;
std::condition_variable released;
std::string armed_point;
long wanted = 0;
long seen = 0;
bool holding = false;
unsigned long generation = 0;

void hold(std::string_view point) {
  std::unique_lock lock(mutex);
  if (armed_point.empty() || point != armed_point || ++seen != wanted) return;
  holding = true;
  unsigned long mine = generation;
  released.wait(lock, [&] { return generation != mine; });
  holding = false;
}

struct Installer {
  Installer() { install::set_pause_point_hook(&hold); }
} installer;

}  // namespace

void arm_hold(std::string point, long hit) {
  std::lock_guard lock(mutex);
  armed_point = std::move(point);
  wanted = hit;
  seen = 0;
}

void release_hold() {
  {
    std::lock_guard lock(mutex);
    armed_point.clear();
    ++generation;
  }
  released.notify_all();
}

nlohmann::json hold_state() {
  std::lock_guard lock(mutex);
  return {{"point", armed_point}, {"hit", wanted}, {"holding", holding}};
}

}  // namespace quor_ui_host
