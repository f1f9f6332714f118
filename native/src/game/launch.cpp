/*
 * Starts the game's executable once its resolved path proves to lie inside the install root. A
 * launch finds the program file through the config lookup and hands it to the spawning function,
 * which makes both paths canonical, compares them and only then creates the process. Failures
 * travel back as message text, and the outermost function logs them.
 */
#include "game/launch.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "config/locations.h"
#include "install/running.h"
#include "log/log.h"
#include "platform/process.h"
#include "platform/text.h"

namespace game {
namespace {

namespace fs = std::filesystem;

// Whole components, so that "/games/Quor2" is not inside "/games/Quor".
bool is_within(const fs::path& inner, const fs::path& outer) {
  // The root is a prefix exactly when the walk uses up all its components; equal paths count as
  // inside too.
  auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return o == outer.end();
}

}  // namespace

support::Result<std::uint32_t> spawn_detached(const fs::path& exe, const std::vector<std::string>& args) {
  std::error_code ec;
  // Links are resolved before the comparison, so a link inside the root that leads elsewhere is
  // judged by its target.
  fs::path canonical_exe = fs::canonical(exe, ec);
  if (ec)
    return support::fail(fmt::format("game executable not found at {}: {}", platform::display(exe),
                                     platform::os_error(ec.value())));

  fs::path root = TRY(config::install_root());
  fs::path canonical_root = fs::canonical(root, ec);
  if (ec) {
    // The failed canonical call does not tell a missing root from an unreadable one, so a second
    // stat picks the message.
    struct stat st{};
    if (stat(root.c_str(), &st) != 0)
      return support::fail(
          fmt::format("nothing is installed at {}. Install the game before starting it", platform::display(root)));
    return support::fail(fmt::format("install root {} is not readable: {}", platform::display(root),
                                     platform::os_error(ec.value())));
  }

  if (!is_within(canonical_exe, canonical_root))
    return support::fail(fmt::format("refusing to launch {}: it is outside the launcher's install root",
                                     platform::display(canonical_exe)));

  // The parent of "/" is "/" itself, hence the equality test.
  if (!canonical_exe.has_parent_path() || canonical_exe.parent_path() == canonical_exe)
    return support::fail("game executable has no parent directory");

  // Starts the resolved path that was just compared, not the one passed in, from the program's own
  // folder.
  auto pid = platform::spawn({.program = canonical_exe,
                              .args = args,
                              .working_dir = canonical_exe.parent_path(),
                              .null_stdio = true});
  if (!pid) return support::fail(fmt::format("could not start the game: {}", platform::os_error(pid.error())));
  return static_cast<std::uint32_t>(*pid);
}

support::Result<std::uint32_t> launch(const std::vector<std::string>& args) {
  if (install::game_is_running())
    logging::info("app_lib::game", "starting another copy: the game is already running");
  fs::path exe = TRY(config::resolve_game_exe());
  return spawn_detached(exe, args);
}

support::Result<std::uint32_t> launch_game(std::vector<std::string> args) {
  auto pid = launch(args);
  if (!pid) logging::warn("app_lib", "{} failed: {}", "launch", pid.error());
  return pid;
}

}  // namespace game
