#pragma once
// Control characters written as visible escapes, so that text from outside (server documents,
// file names, error texts) can neither end a log record early nor steer a terminal.
#include <string>
#include <string_view>

namespace logging {

// The text with every C0 control, DEL and C1 control replaced: "\n", "\r" and "\t" for the
// usual three, "\xHH" for the other single bytes, "\u{HHHH}" for a C1 code point; a byte that
// is not part of valid UTF-8 becomes "\xHH" as well. Everything else is copied unchanged.
std::string escape_controls(std::string_view text);

}  // namespace logging
