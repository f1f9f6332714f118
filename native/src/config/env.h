#pragma once
// The one rule for reading QUOR_* settings from the environment. Nothing is cached.
#include <optional>
#include <string>
#include <string_view>

namespace config {

// The variable's value when it is set and valid UTF-8 (possibly blank); nothing otherwise.
std::optional<std::string> env_text(std::string_view name);

// The variable's value, untrimmed, unless it is unset, not valid UTF-8 or only Unicode white
// space; then the fallback.
std::string env_or(std::string_view name, std::string_view fallback);

}  // namespace config
