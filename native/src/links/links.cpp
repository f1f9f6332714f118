/*
 * Hands the URL unchanged to the platform's desktop opener and returns its result.
 */
#include "links/links.h"

#include "platform/opener.h"

namespace links {

support::Result<void> open_url(std::string_view url) { return platform::open_with_desktop(url); }

}  // namespace links
