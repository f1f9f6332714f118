#pragma once
// What commands may ask of the running application. The GTK shell implements it; tests and
// quor-invoke use headless ones. The engine never sees a toolkit type.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/result.h"

namespace lib {

class Window {
 public:
  virtual ~Window() = default;
  virtual support::Result<void> minimize() = 0;
  virtual support::Result<void> unminimize() = 0;
  virtual support::Result<void> show() = 0;
  virtual support::Result<void> set_focus() = 0;
  virtual support::Result<bool> is_minimized() = 0;
};

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // The window with this label, or nullptr when there is none.
  virtual std::shared_ptr<Window> get_window(std::string_view label) = 0;
  // Delivers a named event with a JSON payload to every window. Callable from any thread.
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
  // The user's log folder joined with the application identifier, or an error when it cannot
  // be resolved.
  virtual support::Result<std::filesystem::path> app_log_dir() = 0;
  // Ends the event loop and starts `program`, the launcher inside the bundle that an update
  // has just put in place. The caller answers nothing afterwards.
  virtual void restart(const std::filesystem::path& program) = 0;
};

}  // namespace lib
