#include "log/log_escape.h"

#include <cstdint>

#include <fmt/format.h>
#include <unicode/utf8.h>

#include "support/unicode.h"

namespace logging {
namespace {

// Length of the UTF-8 sequence a lead byte announces, or 0 for a byte that leads none.
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Code points that viewers obey as a line break or a change of writing direction, or that hide
// text: the line and paragraph separators, the bidirectional embeddings, overrides and isolates,
// and the zero-width characters.
bool is_invisible_format(char32_t c) {
  return (c >= 0x200B && c <= 0x200D) || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
         c == 0xFEFF;
}

// The code point of one well-formed sequence.
char32_t decode(std::string_view sequence) {
  const auto* s = reinterpret_cast<const uint8_t*>(sequence.data());
  int32_t at = 0;
  UChar32 c = 0;
  U8_NEXT(s, at, static_cast<int32_t>(sequence.size()), c);
  return static_cast<char32_t>(c);
}

}  // namespace

std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      switch (byte) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (byte < 0x20 || byte == 0x7F)
            out += fmt::format("\\x{:02x}", byte);
          else
            out += static_cast<char>(byte);
      }
      ++i;
      continue;
    }
    const std::size_t length = sequence_length(byte);
    if (length == 0 || i + length > text.size() || !support::is_utf8(text.substr(i, length))) {
      out += fmt::format("\\x{:02x}", byte);
      ++i;
      continue;
    }
    const std::string_view sequence = text.substr(i, length);
    const char32_t c = decode(sequence);
    if ((c >= 0x80 && c <= 0x9F) || is_invisible_format(c))
      out += fmt::format("\\u{{{:04x}}}", static_cast<std::uint32_t>(c));
    else
      out.append(sequence);
    i += length;
  }
  return out;
}

}  // namespace logging
