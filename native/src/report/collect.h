#pragma once
// The diagnostics report: collected, written to the install root's `reports` folder, returned.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace report {

struct CollectedReport {
  std::filesystem::path path;
  std::string text;
};

// Builds and saves the report. `launcher_logs` is the shell's log folder (nullopt when the
// shell cannot resolve it), `game_logs` the game's log folder (nullopt likewise).
support::Result<CollectedReport> collect_text(std::string_view note,
                                              const std::optional<std::filesystem::path>& launcher_logs,
                                              const std::optional<std::filesystem::path>& game_logs);

// As collect_text, answering only the saved file's path.
support::Result<std::filesystem::path> collect(std::string_view note,
                                               const std::optional<std::filesystem::path>& launcher_logs,
                                               const std::optional<std::filesystem::path>& game_logs);

}  // namespace report
