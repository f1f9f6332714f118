// Redaction of a log line: idempotent, a line without any of the shapes' marks passes
// untouched, and the line as the report shows it stays one line.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "report/redact.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

// What every shape needs somewhere in the line.
bool has_mark(std::string_view line) {
  std::string lower(line);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (std::string_view mark : {"eyj", "bearer", "authorization", "cookie", "://", "=", ":", "%3d", "\\u003d", "--"})
    if (lower.find(mark) != std::string::npos) return true;
  return false;
}

// No byte or code point that a viewer takes for a line break, a control or a change of
// direction: C0, DEL, C1, U+200B to U+200D, U+2028 to U+202E, U+2066 to U+2069, U+FEFF.
bool is_one_visible_line(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) return false;
    const auto next = [&](std::size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0; };
    if (b == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) return false;
    if (b == 0xE2 && next(1) == 0x80 && ((next(2) >= 0x8B && next(2) <= 0x8D) || (next(2) >= 0xA8 && next(2) <= 0xAE)))
      return false;
    if (b == 0xE2 && next(1) == 0x81 && next(2) >= 0xA6 && next(2) <= 0xA9) return false;
    if (b == 0xEF && next(1) == 0xBB && next(2) == 0xBF) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const std::string once = report::redact(line);
  if (!has_mark(line)) check(once == line);
  check(report::redact(once) == once);
  // Every mask ends in '>', so what follows the last '>' is copied from the line's end.
  const auto marker = once.rfind('>');
  if (marker == std::string::npos) {
    check(once == line);
  } else {
    const std::string_view tail = std::string_view(once).substr(marker + 1);
    check(line.ends_with(tail));
  }
  check(is_one_visible_line(report::shown(line)));
  return 0;
}
