#pragma once
// Control characters written as visible escapes, so that text from outside (server documents,
// file names, error texts) can neither end a log record early nor steer a terminal.
#include <string>
#include <string_view>

namespace logging {

// The text with every C0 control, DEL and C1 control replaced: "\n", "\r" and "\t" for the
// usual three, "\xHH" for the other single bytes, "\u{HHHH}" for a C1 code point; a byte that
// is not part of valid UTF-8 becomes "\xHH" as well. The line and paragraph separators
// (U+2028, U+2029), the bidirectional controls (U+202A to U+202E, U+2066 to U+2069) and the
// zero-width characters (U+200B to U+200D, U+FEFF) become "\u{HHHH}" like the C1 codes.
// Everything else is copied unchanged.
std::string escape_controls(std::string_view text);

}  // namespace logging
