#pragma once
// Starting programs directly (no shell) and telling whether a process is still alive.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct SpawnRequest {
  std::filesystem::path program;  // run as given, never looked up on the search path
  std::vector<std::string> args;  // after the program name
  std::optional<std::filesystem::path> working_dir;  // nullopt: the caller's
  bool null_stdio = false;  // true: all three standard streams on the null device; else inherited
};

// Starts the program and returns at once with its process id, or the errno of the failure.
// The environment and the process group are the caller's. The child is reaped in the
// background when it ends, so no zombie is left behind and the caller never waits.
std::expected<pid_t, int> spawn(const SpawnRequest& request);

// Whether the process has not ended. An ended child of ours counts as ended even before it is
// reaped; a process that exists but belongs to someone else (EPERM) counts as alive.
bool process_alive(pid_t pid);

// The first executable regular file named `name` in the folders of PATH (the system's default
// search path when PATH is unset).
std::optional<std::filesystem::path> find_on_path(std::string_view name);

}  // namespace platform
