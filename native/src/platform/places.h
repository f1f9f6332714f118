#pragma once
// The per-user folders where applications keep their files, in this desktop's form.
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/desktop.h"

namespace platform {

// Where applications keep their data: $XDG_DATA_HOME on Linux, ~/Library/Application Support
// on macOS. Nothing when it cannot be resolved.
std::optional<std::filesystem::path> user_data_dir(Desktop desktop = kDesktop);

// Where applications write their logs: $XDG_STATE_HOME on Linux, ~/Library/Logs on macOS.
std::optional<std::filesystem::path> user_log_dir(Desktop desktop = kDesktop);

struct WebViewDirs {
  std::filesystem::path data;   // site data: local storage, databases
  std::filesystem::path cache;  // what the web view may lose
};

// Where the web view of application `identifier` keeps its site data and its cache: the
// identifier's folders in $XDG_DATA_HOME and $XDG_CACHE_HOME on Linux, ~/Library/WebKit on macOS.
std::optional<WebViewDirs> web_view_dirs(std::string_view identifier, Desktop desktop = kDesktop);

}  // namespace platform
