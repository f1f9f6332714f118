#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "support/result.h"

namespace report {

// The last `count` lines of the file (LF or CR LF ends, lossy UTF-8), each redacted and with
// its control characters escaped; or the system's error text when the file cannot be read.
support::Result<std::vector<std::string>> tail_lines(const std::filesystem::path& file, std::size_t count);

// The launcher-log section for a log folder: the newest 500 lines over its ".log" files, one
// block per file read, oldest first; or a placeholder line.
std::string log_tail(const std::filesystem::path& folder);

}  // namespace report
