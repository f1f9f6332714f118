#pragma once
// Base64 in the standard alphabet with canonical '=' padding: keys and signatures are refused
// unless their text is the one encoding of their bytes.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace support {

// The bytes of a padded base64 text, or a description of its first fault: an invalid symbol
// and its offset, an invalid input length, an invalid last symbol (stray bits) or invalid padding.
Result<std::vector<unsigned char>> base64_decode(std::string_view text);

// Padded base64 of the bytes.
std::string base64_encode(std::span<const unsigned char> bytes);

}  // namespace support
