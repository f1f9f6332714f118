/*
 * Finds cut positions in UTF-8 by stepping over whole characters or past continuation bytes, so
 * the pieces stay valid. Positions are byte offsets.
 */
#include "report/text.h"

#include <cstdint>

#include <unicode/utf8.h>

namespace report {
namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string_view first_code_points(std::string_view text, std::size_t count) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  for (std::size_t n = 0; n < count && i < length; ++n) U8_FWD_1(s, i, length);
  return text.substr(0, static_cast<std::size_t>(i));
}

// In "é" (C3 A9) offset 1 is inside the character: this gives 0, boundary_at_or_after gives 2.
std::size_t boundary_at_or_before(std::string_view text, std::size_t at) {
  if (at >= text.size()) return text.size();
  while (at > 0 && is_continuation(text[at])) --at;
  return at;
}

std::size_t boundary_at_or_after(std::string_view text, std::size_t at) {
  while (at < text.size() && is_continuation(text[at])) ++at;
  return at > text.size() ? text.size() : at;
}

}  // namespace report
