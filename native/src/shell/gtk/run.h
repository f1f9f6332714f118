#pragma once
#include "shell/assets.h"

#include <span>

namespace shell::gtk {

struct Embedded {
  const AssetTable& assets;
  std::span<const unsigned char> window_icon;
};

// Assembles the launcher and runs its event loop; answers the process's exit status.
// A second start hands over to the running launcher and answers 0 at once.
int run(int argc, char** argv, const Embedded& embedded);

}  // namespace shell::gtk
