#pragma once
// The user's own folder for run-time files such as sockets: no other user may enter it.
#include <filesystem>

#include "support/result.h"

namespace platform {

// Linux: XDG_RUNTIME_DIR when it names an absolute folder; otherwise "quorvander-{uid}" in the
// temporary folder, created with mode 0700 and refused unless it is a real folder of this user
// that nobody else may enter. macOS: /tmp, where the platform's own launchers meet.
support::Result<std::filesystem::path> runtime_dir();

}  // namespace platform
