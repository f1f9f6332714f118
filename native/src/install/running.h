#pragma once
// Whether a process started from this install's game executable is running. A copy of the
// game started from another folder, or another program with the same name, does not count.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace install {

// Never fails: anything that cannot be asked answers false or skips that process. Blocks
// while the system's process tools run.
bool game_is_running();

// The pieces of the test, exposed for their own tests.

// The name `pgrep -x` is asked for: the file name of `exe`, or "Quorvander" when it has none
// or it is not valid UTF-8.
std::string process_name(const std::filesystem::path& exe);

// Every white-space separated piece of `pgrep` output that reads as an unsigned 32-bit
// decimal number (digits, one optional leading '+').
std::vector<std::uint32_t> candidate_pids(std::string_view output);

// Whether any of `pids`, in order, was started from the canonical path `exe`.
bool any_runs_from(const std::filesystem::path& exe, std::span<const std::uint32_t> pids);

}  // namespace install
