#pragma once
// Standard base64 with canonical '=' padding, as minisign writes it.
#include <string>
#include <string_view>

#include "support/result.h"

namespace self_update {

// The decoded bytes, or an error for any character outside the alphabet, a length that is
// not a multiple of four or padding that is not canonical.
support::Result<std::string> base64_decode(std::string_view text);

}  // namespace self_update
