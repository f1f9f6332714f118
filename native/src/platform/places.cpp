/*
 * Chooses per-user folders by desktop: macOS paths hang off the home folder, the others come from
 * the XDG lookups. Paths are only composed here, not created, and a base folder that cannot be
 * resolved travels back to the caller as nullopt.
 */
#include "platform/places.h"

#include "platform/home.h"
#include "platform/xdg.h"

namespace platform {
namespace {

std::optional<std::filesystem::path> under_home(const std::filesystem::path& relative) {
  std::optional<std::filesystem::path> home = home_dir();
  if (!home) return std::nullopt;
  return *home / relative;
}

}  // namespace

std::optional<std::filesystem::path> user_data_dir(Desktop desktop) {
  return desktop == Desktop::MacOS ? under_home("Library/Application Support") : xdg_data_home();
}

std::optional<std::filesystem::path> user_log_dir(Desktop desktop) {
  return desktop == Desktop::MacOS ? under_home("Library/Logs") : xdg_state_home();
}

std::optional<WebViewDirs> web_view_dirs(std::string_view identifier, Desktop desktop) {
  if (desktop == Desktop::MacOS) {
    // Identifier "app.example" gives ~/Library/WebKit/app.example, with data and cache as its two
    // subfolders.
    std::optional<std::filesystem::path> webkit = under_home(std::filesystem::path("Library/WebKit") / identifier);
    if (!webkit) return std::nullopt;
    return WebViewDirs{*webkit / "data", *webkit / "cache"};
  }
  std::optional<std::filesystem::path> data = xdg_data_home(), cache = xdg_cache_home();
  // Both folders or nothing: the caller never gets a half-filled pair.
  if (!data || !cache) return std::nullopt;
  return WebViewDirs{*data / identifier, *cache / identifier};
}

}  // namespace platform
