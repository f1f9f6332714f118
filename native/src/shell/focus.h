#pragma once
// Bringing the launcher's window to the front when the player starts it again.
#include <string>
#include <vector>

#include "lib/app_handle.h"

namespace shell {

// Unminimises, shows and focuses the window `main`; only a focus failure is logged.
void focus_main_window(lib::AppHandle& app);

// The single-instance callback: the second start's arguments and folder do not matter.
void on_second_instance(lib::AppHandle& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace shell
