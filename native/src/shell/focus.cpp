/*
 * Restores, shows and focuses the running launcher's window when another start is reported.
 */
#include "shell/focus.h"

#include "log/log.h"

namespace shell {

void focus_main_window(lib::AppHandle& app) {
  logging::info("app_lib", "a second launcher was started; showing this one instead");
  auto window = app.get_window("main");
  // Without a window there is nothing to raise, so the request ends quietly.
  if (!window) return;
  (void)window->unminimize();
  (void)window->show();
  // Focus comes last, once the window is restored and visible.
  if (auto focused = window->set_focus(); !focused)
    logging::warn("app_lib", "could not focus the launcher window: {}", focused.error());
}

void on_second_instance(lib::AppHandle& app, const std::vector<std::string>&, const std::string&) {
  focus_main_window(app);
}

}  // namespace shell
