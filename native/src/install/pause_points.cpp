/*
 * One atomic pointer holds the hook, so setting it cannot race with threads reaching points.
 */
#include "install/pause_points.h"

#include <atomic>

namespace install {
namespace {
std::atomic<PausePointHook> hook{nullptr};
}

void set_pause_point_hook(PausePointHook h) { hook.store(h); }

void pause_point(std::string_view point) {
  if (PausePointHook h = hook.load()) h(point);
}

}  // namespace install
