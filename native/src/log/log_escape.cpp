#include "log/log_escape.h"

#include <fmt/format.h>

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
    // U+0080 to U+009F: the C1 controls, encoded as C2 80 to C2 9F.
    const auto second = static_cast<unsigned char>(text[i + 1]);
    if (byte == 0xC2 && second <= 0x9F)
      out += fmt::format("\\u{{{:04x}}}", second);
    else
      out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

}  // namespace logging
