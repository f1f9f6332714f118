#pragma once
// Which application bundle an update replaces, and which program starts from it afterwards.
#include <filesystem>
#include <optional>

#include "support/result.h"

namespace self_update {

struct BundleTarget {
  std::filesystem::path folder;   // the bundle to replace
  std::filesystem::path program;  // the launcher's program inside it, to start after the swap
};

// `folder` when given (tests name one), else the bundle of this process's program.
support::Result<BundleTarget> bundle_target(const std::optional<std::filesystem::path>& folder);

}  // namespace self_update
