#pragma once
#include <filesystem>

#include "support/result.h"

namespace report {

// Shows a saved report in the file manager; every failure is ignored.
void reveal(const std::filesystem::path& file);

// Opens a folder in the file manager; error: the system's text when the opener cannot start.
support::Result<void> open_folder(const std::filesystem::path& folder);

}  // namespace report
