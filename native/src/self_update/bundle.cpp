#include "self_update/bundle.h"

#include "platform/app_bundle.h"

namespace self_update {

support::Result<BundleTarget> bundle_target(const std::optional<std::filesystem::path>& folder) {
  const std::filesystem::path own = TRY(platform::own_program());
  std::filesystem::path bundle = folder ? *folder : TRY(platform::bundle_of_program(own));
  // Absolute, so that the restart does not depend on the working folder.
  std::error_code ec;
  if (std::filesystem::path absolute = std::filesystem::absolute(bundle, ec); !ec) bundle = std::move(absolute);
  return BundleTarget{bundle, platform::program_in_bundle(bundle, own.filename())};
}

}  // namespace self_update
