#pragma once
#include <string>
#include <string_view>

namespace report {

// Masks secrets in one line of text: session tokens ("eyJ" and three dot-separated runs) as
// "<redacted token>"; "bearer" credentials, Authorization and cookie values, URL user
// information, and the values of secret-named keys as "<redacted credential>". A key's value
// is masked after '=' or ':' (with blanks, quotes, JSON keys, and '=' escaped as "%3D" or
// "\u003d") and after a long option ("--password VALUE"). Everything else passes unchanged.
// Masking a masked line changes nothing.
std::string redact(std::string_view line);

// Outside text as one line of the report: masked, then its controls escaped.
std::string shown(std::string_view text);

}  // namespace report
