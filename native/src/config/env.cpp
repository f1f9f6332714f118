/*
 * Reads settings from the process environment, treating text that is not valid UTF-8 as if it were
 * unset.
 */
#include "config/env.h"

#include <cstdlib>

#include "support/unicode.h"

namespace config {

std::optional<std::string> env_text(std::string_view name) {
  // getenv needs a terminated string, which a string_view does not promise, hence the copy.
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  std::string text(value);
  if (!support::is_utf8(text)) return std::nullopt;
  return text;
}

std::string env_or(std::string_view name, std::string_view fallback) {
  std::optional<std::string> value = env_text(name);
  // Trimming serves only the test: " x " comes back with its blanks, while "  " gives the
  // fallback.
  if (!value || support::trim_white_space(*value).empty()) return std::string(fallback);
  return *std::move(value);
}

}  // namespace config
