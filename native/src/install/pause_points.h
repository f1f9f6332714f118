#pragma once
// Named moments of an install run where a test tool may hold the process (to kill it there
// and see that the next run heals). The launcher installs no hook, so a point costs one load.
#include <string_view>

namespace install {

using PausePointHook = void (*)(std::string_view point);

void set_pause_point_hook(PausePointHook hook);

// Hands the point to the hook, if one is installed.
void pause_point(std::string_view point);

}  // namespace install
