#pragma once
// The one record layout of stdout and the log file:
// "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message\n", always in UTC, the target carried as the
// record's logger name.
#include <memory>

#include <spdlog/formatter.h>

namespace logging {

std::unique_ptr<spdlog::formatter> make_formatter();

}  // namespace logging
