#pragma once
// Unicode text operations on UTF-8: validity, White_Space trimming and full upper-casing.
#include <string>
#include <string_view>

namespace support {

// Whether the bytes are well-formed UTF-8 (no surrogates, no overlong forms).
bool is_utf8(std::string_view bytes);

// The text without leading and trailing code points of the White_Space property.
// Bytes that are not valid UTF-8 count as text, never as white space.
std::string_view trim_white_space(std::string_view text);

// Full Unicode upper-casing, independent of any locale ("straße" -> "STRASSE").
std::string to_upper(std::string_view text);

}  // namespace support
