/*
 * Builds the launcher's paths from one root, taken from an environment variable or else the
 * per-user data folder. The game folder and the executable candidates are joined onto that root,
 * so a failure to find it passes through TRY to their callers.
 */
#include "config/locations.h"

#include <sys/stat.h>

#include <cstdlib>

#include <fmt/format.h>

#include "platform/places.h"
#include "platform/text.h"

namespace config {
namespace {

const std::filesystem::path kBundleExe = "Quorvander.app/Contents/MacOS/Quorvander";

// A dangling link counts as absent, and so does a path that stat cannot reach.
bool exists_following_links(const std::filesystem::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

support::Result<std::filesystem::path> install_root() {
  // An empty value gives an empty path, which makes the game folder the relative path "game".
  if (const char* root = std::getenv("QUOR_INSTALL_ROOT")) return std::filesystem::path(root);
  std::optional<std::filesystem::path> data = platform::user_data_dir();
  if (!data) return support::fail("cannot resolve a per-user data directory on this OS");
  return *data / "Quorvander";
}

support::Result<std::filesystem::path> game_root() { return TRY(install_root()) / "game"; }

std::optional<std::filesystem::path> player_log_dir() {
  std::optional<std::filesystem::path> logs = platform::user_log_dir();
  if (!logs) return std::nullopt;
  return *logs / "Quorvander" / "Quorvander";
}

support::Result<std::array<std::filesystem::path, 2>> game_exe_candidates() {
  std::filesystem::path root = TRY(install_root());
  return std::array<std::filesystem::path, 2>{root / "game" / kBundleExe, root / "content" / kBundleExe};
}

support::Result<std::filesystem::path> resolve_game_exe() {
  auto candidates = TRY(game_exe_candidates());
  // The order decides: the copy under "game" wins when both exist.
  for (const auto& candidate : candidates)
    if (exists_following_links(candidate)) return candidate;
  return support::fail(fmt::format("game executable not found. Looked in {} and {}",
                                   platform::display(candidates[0]), platform::display(candidates[1])));
}

}  // namespace config
