#pragma once
// The launcher's application on GTK and WebKitGTK: the window `main` with its web view, the
// embedded-asset scheme under the security policy, and the page's script bridge. Commands
// reach it through lib::AppHandle; the toolkit stays on the event loop's thread.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "lib/app_handle.h"
#include "platform/places.h"
#include "shell/app_config.h"
#include "shell/bridge.h"

namespace shell::gtk {

struct MainWindow;

class GtkApp final : public lib::AppHandle {
 public:
  // `web_view` is where the web view keeps its storage (the interface's saved values) and cache.
  GtkApp(const AppContext& context, platform::WebViewDirs web_view);
  ~GtkApp() override;

  // Opens the windows of the context; on the event loop's thread, after the toolkit is up.
  support::Result<void> open_windows(Bridge& bridge);

  std::shared_ptr<lib::Window> get_window(std::string_view label) override;
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  support::Result<std::filesystem::path> app_log_dir() override;
  void restart(const std::filesystem::path& program) override;

  // The program a restart asked for, once the event loop has ended; nothing without a restart.
  std::optional<std::filesystem::path> restart_program() const;
  ListenerRegistry& listeners() { return listeners_; }

  // Called when the window is gone; the last one ends the event loop.
  void window_closed();

 private:
  const AppContext& context_;
  platform::WebViewDirs web_view_;
  ListenerRegistry listeners_;
  std::shared_ptr<MainWindow> main_;  // touched on the event loop's thread only
  std::mutex handle_mutex_;
  std::shared_ptr<lib::Window> handle_;  // what get_window hands out
  mutable std::mutex restart_mutex_;
  std::optional<std::filesystem::path> restart_program_;
};

}  // namespace shell::gtk
