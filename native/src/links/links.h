#pragma once
#include <string_view>

#include "support/result.h"

namespace links {

// Opens the URL in the user's browser, passed on untested; fails only when the desktop's
// opener cannot be started (the system's error text).
support::Result<void> open_url(std::string_view url);

}  // namespace links
