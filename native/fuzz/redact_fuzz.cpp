// Redaction of a log line: idempotent, and a line without any of the shapes' marks passes
// untouched.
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
  for (std::string_view mark : {"eyj", "bearer", "authorization", "cookie", "://", "="})
    if (lower.find(mark) != std::string::npos) return true;
  return false;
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
  return 0;
}
