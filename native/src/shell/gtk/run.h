#pragma once
#include "shell/assets.h"

#include <optional>
#include <span>

#include "self_update/updater_settings.h"

namespace shell::gtk {

struct Embedded {
  const AssetTable& assets;
  std::span<const unsigned char> window_icon;
};

// Assembles the launcher and runs its event loop; answers the process's exit status.
// A second start hands over to the running launcher and answers 0 at once. `updater` replaces
// the configuration's self-updater settings: only a test build of the launcher passes it.
int run(int argc, char** argv, const Embedded& embedded,
        const std::optional<self_update::UpdaterSettings>& updater = std::nullopt);

}  // namespace shell::gtk
