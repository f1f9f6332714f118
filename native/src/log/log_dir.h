#pragma once
#include <filesystem>
#include <string_view>

#include "support/result.h"

namespace logging {

// The application's per-user log folder: the user's log folder (platform::user_log_dir) joined
// with the identifier.
support::Result<std::filesystem::path> app_log_dir(std::string_view identifier);

}  // namespace logging
