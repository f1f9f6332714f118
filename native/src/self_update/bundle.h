#pragma once
// Where the running launcher's application bundle is.
#include <filesystem>

#include "support/result.h"

namespace self_update {

// The bundle that holds `program` as <bundle>/Contents/MacOS/<program name>; on Linux the
// installation folder has the same layout.
support::Result<std::filesystem::path> bundle_of_program(const std::filesystem::path& program);

// The bundle of this process, from /proc/self/exe.
support::Result<std::filesystem::path> running_bundle();

}  // namespace self_update
