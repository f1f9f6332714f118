#pragma once
#include <string>
#include <string_view>

namespace report {

// Masks session tokens ("eyJ" and three dot-separated runs) and "bearer" credentials in one log
// line; everything else passes unchanged.
std::string redact(std::string_view line);

}  // namespace report
