#include "self_update/outside_text.h"

#include <fmt/format.h>

namespace self_update {

std::string shorten(std::string_view text, std::size_t bound) {
  if (text.size() <= bound) return std::string(text);
  std::size_t keep = bound;
  // Never end inside a UTF-8 sequence: back off its continuation bytes and its lead byte.
  while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  return fmt::format("{}[… cut, {} bytes in all]", text.substr(0, keep), text.size());
}

}  // namespace self_update
