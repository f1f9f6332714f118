#pragma once
// The desktop's own opener: a URL in the browser, a folder in the file manager. The tool is
// found on the search path, started directly with the launcher's standard streams and never
// waited for. macOS: `open`; Linux: `xdg-open` (Debian's `open` is a console tool).
#include <filesystem>
#include <string_view>

#include "support/result.h"

namespace platform {

// Error: the system's text for why the tool could not be started.
support::Result<void> open_with_desktop(std::string_view target);

// Shows the file in the file manager: selected on macOS, its folder opened on Linux.
support::Result<void> reveal_in_desktop(const std::filesystem::path& file);

}  // namespace platform
