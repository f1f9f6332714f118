/*
 * Fills this build's own target and architecture into the feed path; the key is the first the
 * updater lists.
 */
#include "support/launcher_feed.h"

#include <fmt/format.h>

#include "self_update/endpoint.h"
#include "self_update/updater.h"

namespace testkit {

std::string launcher_endpoint_path() {
  return fmt::format("/launcher/{}/{}/latest.json", self_update::kTarget, self_update::kArch);
}

std::string launcher_platform_key() { return self_update::platform_keys().front(); }

}  // namespace testkit
