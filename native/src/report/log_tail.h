#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "support/result.h"

namespace report {

// The last `count` lines of the file (LF or CR LF ends, lossy UTF-8), each redacted and with
// its control characters escaped; or the system's error text when the file cannot be read.
// The file is read from its end, so its size costs nothing; a line longer than 8 KiB keeps its
// first 8 KiB and says how many bytes it lost.
support::Result<std::vector<std::string>> tail_lines(const std::filesystem::path& file, std::size_t count);

// A path as the report shows it: display form, masked and escaped.
std::string shown_path(const std::filesystem::path& path);

// The block of one log file: "(from {file})" and its lines, or "<could not read {file}: {error}>".
std::string tail_block(const std::filesystem::path& file, const support::Result<std::vector<std::string>>& lines);

// The launcher-log section for a log folder: the newest 500 lines over its ".log" files, one
// block per file read, oldest first; or a placeholder line.
std::string log_tail(const std::filesystem::path& folder);

}  // namespace report
