#include "install/root_lock.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>

#include <fmt/format.h>

#include "log/log.h"
#include "platform/text.h"
#include "support/timer.h"

namespace install {
namespace {

namespace fs = std::filesystem;
constexpr std::chrono::milliseconds kRetryEvery{50};
constexpr std::string_view kTarget = "app_lib::install";

// The lock; nullopt while another writer holds it. A root that cannot take the lock file (none
// yet, read-only, not a folder) cannot be changed by another writer of this user either: the
// lock then holds nothing, and the writer meets the fault at its own first write, in its own
// words.
std::optional<platform::FileLock> try_lock(const fs::path& root) {
  const fs::path path = root / kRootLock;
  auto lock = platform::lock_file(path, /*wait=*/false);
  if (!lock && (lock.error() == ELOOP || lock.error() == EINVAL)) {
    // A link or a FIFO planted at the name is no one's lock: a fresh file replaces it.
    (void)::unlink(path.c_str());
    lock = platform::lock_file(path, /*wait=*/false);
  }
  if (lock) return std::move(*lock);
  if (lock.error() == EWOULDBLOCK) return std::nullopt;
  logging::debug(kTarget, "no lock on {}: {}", platform::display(path), platform::os_error(lock.error()));
  return platform::FileLock();
}

}  // namespace

support::Result<platform::FileLock> lock_root_now(const fs::path& root) {
  std::optional<platform::FileLock> lock = try_lock(root);
  if (!lock)
    return support::fail(fmt::format(
        "another install, repair, update check or roll-back is changing the game files in {}: try again when it "
        "has finished",
        platform::display(root)));
  return std::move(*lock);
}

asio::awaitable<platform::FileLock> lock_root(fs::path root) {
  for (bool told = false;; told = true) {
    if (std::optional<platform::FileLock> lock = try_lock(root)) co_return std::move(*lock);
    if (!told)
      logging::info(kTarget, "waiting for another task to finish changing the game files in {}",
                    platform::display(root));
    co_await support::wait_for(kRetryEvery);
  }
}

}  // namespace install
