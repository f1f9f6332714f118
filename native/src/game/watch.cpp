#include "game/watch.h"

#include <chrono>

#include <fmt/format.h>

#include "config/installed_state.h"
#include "config/locations.h"
#include "game/launch.h"
#include "game/rollback.h"
#include "install/journal.h"
#include "install/root_lock.h"
#include "install/running.h"
#include "install/tree.h"
#include "platform/process.h"
#include "support/timer.h"

namespace game {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kStep = 500ms;
constexpr auto kDeadline = 12s;

constexpr const char* kUnfinished =
    "the last update did not finish, so the game files are a mix of two releases: update again to complete it";

constexpr const char* kRollbackUnfinished =
    "the last roll-back could not be finished, so the game files are not the installed release: update again to "
    "complete it";

constexpr const char* kClosedImmediately =
    "The game closed immediately after starting. REPAIR will re-check every file.";

// Window operations are requests to the shell; a failed one changes nothing here.
void bring_back(const std::shared_ptr<lib::Window>& window) {
  if (!window) return;
  (void)window->unminimize();
  (void)window->show();
  (void)window->set_focus();
}

bool alive(std::uint32_t pid) { return platform::process_alive(static_cast<pid_t>(pid)); }

// Whether the game is still alive at the end of the watch; only the final test decides.
asio::awaitable<bool> survives_watch(std::uint32_t pid) {
  // The elapsed time is the sum of the steps, so the tests fall at 0.5 s, 1.0 s, ... 12.0 s.
  std::chrono::milliseconds elapsed{0};
  while (elapsed < kDeadline) {
    co_await support::wait_for(kStep);
    elapsed += kStep;
    if (!alive(pid)) break;
  }
  co_return alive(pid);
}

support::Result<LaunchOutcome> after_early_end(std::uint32_t pid, const std::string& installed) {
  const fs::path root = TRY(config::install_root());
  // Relative to the install root: the roll-back's intent names it so.
  const std::optional<manifest::Manifest> recorded = config::installed_manifest(root);
  const fs::path relative = live_tree_of(recorded ? &*recorded : nullptr);
  const fs::path tree = root / relative;

  // A swap cut short after its release was recorded still holds the replaced tree in X.old,
  // while X.prev and its record are one release apart until the swap is finished.
  install::recover_interrupted_swap(
      tree, install::install_recorded(root, config::installed_version(root), config::highest_counter_seen(root)));
  if (!install::can_roll_back(tree) || install::game_is_running())
    return LaunchOutcome{pid, true, std::nullopt, kClosedImmediately};

  std::optional<std::string> restored = TRY(roll_back(root, relative, installed));
  std::string detail = fmt::format("Quorvander {} did not start, so {} was restored. Press PLAY to try again.",
                                   installed, restored.value_or("the previous version"));
  return LaunchOutcome{pid, true, restored, std::move(detail)};
}

// The game started and the window minimised; what the watch needs after that.
struct Launched {
  fs::path root;
  std::uint32_t pid = 0;
  std::shared_ptr<lib::Window> window;
  std::optional<std::string> installed_to_watch;  // the installed version, when it needs watching
};

support::Result<Launched> start_and_minimise(lib::AppHandle& app, std::vector<std::string> args) {
  fs::path root = TRY(config::install_root());
  if (auto finished = finish_interrupted_rollback(root); !finished)
    return support::fail(fmt::format("{}: {}", kRollbackUnfinished, finished.error()));
  const std::optional<std::string> installed = config::installed_version(root);
  if (install::install_unfinished(root, installed, config::highest_counter_seen(root)))
    return support::fail(kUnfinished);
  bool needs_watch = false;
  if (installed) {
    const std::optional<std::string> last_good = config::last_good_version(root);
    needs_watch = !last_good || *last_good != *installed;
  }

  const std::uint32_t pid = TRY(launch_game(std::move(args)));
  std::shared_ptr<lib::Window> window = app.get_window("main");
  if (window) (void)window->minimize();
  return Launched{std::move(root), pid, std::move(window), needs_watch ? installed : std::nullopt};
}

support::Result<LaunchOutcome> after_watch(const Launched& launched, bool survived) {
  const std::string& installed = *launched.installed_to_watch;
  if (survived) {
    (void)config::set_last_good(launched.root, installed);  // a failure only means the next launch is watched too
    return LaunchOutcome{launched.pid, true, std::nullopt, std::nullopt};
  }
  bring_back(launched.window);
  return after_early_end(launched.pid, installed);
}

}  // namespace

nlohmann::ordered_json to_json(const LaunchOutcome& outcome) {
  nlohmann::ordered_json out;
  out["pid"] = outcome.pid;
  out["watched"] = outcome.watched;
  out["rolledBackTo"] = outcome.rolled_back_to ? nlohmann::ordered_json(*outcome.rolled_back_to) : nullptr;
  out["detail"] = outcome.detail ? nlohmann::ordered_json(*outcome.detail) : nullptr;
  return out;
}

asio::awaitable<support::Result<LaunchOutcome>> launch_and_watch(lib::AppHandle& app, std::vector<std::string> args) {
  const auto root = config::install_root();
  if (!root) co_return std::unexpected(root.error());
  // The root is locked while the launch reads and heals it and while the watch records, not
  // while the game runs.
  platform::FileLock lock = co_await install::lock_root(*root);
  auto launched = start_and_minimise(app, std::move(args));
  lock.release();
  if (!launched) co_return std::unexpected(launched.error());
  if (!launched->installed_to_watch) co_return LaunchOutcome{launched->pid, false, std::nullopt, std::nullopt};
  const bool survived = co_await survives_watch(launched->pid);
  lock = co_await install::lock_root(*root);
  co_return after_watch(*launched, survived);
}

}  // namespace game
