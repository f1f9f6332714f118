#pragma once
// Asking the system about processes: running a tool for its output, and where a process was
// started from.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace platform {

// Runs `program` (looked up on the search path) with `args`, waits for it and answers its
// standard output; standard error is discarded. Nothing when the program cannot be started.
// The exit status is not looked at.
std::optional<std::string> run_for_output(const std::string& program, const std::vector<std::string>& args);

// The executable path of process `pid` as the system reports it, trimmed; nothing when the
// process is gone or the system will not say. Linux reads /proc/PID/exe; macOS asks
// `ps -p PID -o comm=`, which prints the full path there.
std::optional<std::string> process_executable(pid_t pid);

}  // namespace platform
