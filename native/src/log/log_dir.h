#pragma once
#include <filesystem>
#include <string_view>

#include "support/result.h"

namespace logging {

// The application's per-user log folder: home + "Library/Logs" + the identifier.
support::Result<std::filesystem::path> app_log_dir(std::string_view identifier);

}  // namespace logging
