#pragma once
// One writer of the install root at a time: an install or repair run, the update check while it
// compares and records, and launch-and-watch while it records or rolls back (each with the
// recovery it begins with) hold an exclusive lock on `install.lock` in the root.
#include <filesystem>

#include <asio/awaitable.hpp>

#include "platform/file_lock.h"
#include "support/result.h"

namespace install {

inline constexpr const char* kRootLock = "install.lock";

// A run does not queue behind another writer: it fails at once with a text that says so. A root
// that cannot hold the lock file gives a lock that holds nothing (see root_lock.cpp).
support::Result<platform::FileLock> lock_root_now(const std::filesystem::path& root);

// The other writers wait for the holder on timers of their own executor, so no worker thread
// sleeps meanwhile.
asio::awaitable<platform::FileLock> lock_root(std::filesystem::path root);

}  // namespace install
