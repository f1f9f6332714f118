/*
 * Resolves the XDG base folders from the environment, with a fallback below the home folder. The
 * three named lookups differ only in variable and fallback.
 */
#include "platform/xdg.h"

#include <cstdlib>

#include "platform/home.h"

namespace platform {

std::optional<std::filesystem::path> xdg_base_dir(const char* variable, const std::filesystem::path& fallback) {
  // Unset, empty and relative values all fail this test and lead to the fallback; the folder's
  // existence is not checked.
  if (const char* value = std::getenv(variable); value && value[0] == '/') return std::filesystem::path(value);
  std::optional<std::filesystem::path> home = home_dir();
  if (!home) return std::nullopt;
  return *home / fallback;
}

std::optional<std::filesystem::path> xdg_data_home() { return xdg_base_dir("XDG_DATA_HOME", ".local/share"); }

std::optional<std::filesystem::path> xdg_state_home() { return xdg_base_dir("XDG_STATE_HOME", ".local/state"); }

std::optional<std::filesystem::path> xdg_cache_home() { return xdg_base_dir("XDG_CACHE_HOME", ".cache"); }

}  // namespace platform
