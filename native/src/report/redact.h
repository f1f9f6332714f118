#pragma once
#include <string>
#include <string_view>

namespace report {

// Masks secrets in one line of text: session tokens ("eyJ" and three dot-separated runs) as
// "<redacted token>"; "bearer" credentials, Authorization and cookie values, URL user
// information and the values of secret-named pairs ("password=", "?sig=") as
// "<redacted credential>". Everything else passes unchanged.
std::string redact(std::string_view line);

}  // namespace report
