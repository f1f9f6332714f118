#pragma once
// The self-updater as both launcher-update commands make it.
#include <string>

#include "self_update/updater.h"
#include "self_update/updater_settings.h"
#include "support/result.h"

namespace self_update {

inline constexpr std::chrono::seconds kRequestTimeout{10};

// An updater for the launcher's own version with the 10-second time-out, or the display
// text of the set-up error. Start-up calls it once to refuse settings that cannot work.
support::Result<Updater> launcher_updater(const UpdaterSettings& settings);

}  // namespace self_update
