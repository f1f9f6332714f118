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
unsigned long arm_id = 0;   // which arming the armed point belongs to
unsigned long held_arm = 0;  // which arming the held run stopped for

void hold(std::string_view point) {
  std::unique_lock lock(mutex);
  if (armed_point.empty() || point != armed_point || ++seen != wanted) return;
  holding = true;
  held_arm = arm_id;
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
  ++arm_id;
}

void release_hold() {
  {
    std::lock_guard lock(mutex);
    // A hold armed while the run was held stays armed for the run's next moment.
    if (!holding || held_arm == arm_id) armed_point.clear();
    ++generation;
  }
  released.notify_all();
}

nlohmann::json hold_state() {
  std::lock_guard lock(mutex);
  return {{"point", armed_point}, {"hit", wanted}, {"holding", holding}};
}

}  // namespace quor_ui_host
