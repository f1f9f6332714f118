// The timestamp reader against the C library's own calendar, and the version order's laws.
// Input: a timestamp text, then a NUL, then two version texts separated by a NUL.
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "manifest/policy.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

int sign_of(std::strong_ordering o) { return o < 0 ? -1 : o > 0 ? 1 : 0; }

std::string_view take(std::string_view& rest) {
  const auto nul = rest.find('\0');
  const std::string_view piece = rest.substr(0, nul);
  rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
  return piece;
}

// Plain four-digit fields, which timegm reads too.
bool digits(std::string_view text, std::size_t at, std::size_t n) {
  for (std::size_t i = at; i < at + n; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}
int field(std::string_view text, std::size_t at, std::size_t n) {
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (text[i] - '0');
  return v;
}

void timestamp(std::string_view text) {
  const auto seconds = manifest::chrono_lite::parse_rfc3339(text);
  if (!seconds) return;
  check(text.size() >= 20);
  // Nothing after the 19th byte matters.
  check(manifest::chrono_lite::parse_rfc3339(std::string(text.substr(0, 19)) + "Z") == seconds);
  if (digits(text, 0, 4) && digits(text, 5, 2) && digits(text, 8, 2) && digits(text, 11, 2) && digits(text, 14, 2) &&
      digits(text, 17, 2)) {
    std::tm tm{};
    tm.tm_year = field(text, 0, 4) - 1900;
    tm.tm_mon = field(text, 5, 2) - 1;
    tm.tm_mday = field(text, 8, 2);
    tm.tm_hour = field(text, 11, 2);
    tm.tm_min = field(text, 14, 2);
    tm.tm_sec = field(text, 17, 2);
    check(static_cast<std::int64_t>(::timegm(&tm)) == *seconds);
  }
}

void versions(std::string_view a, std::string_view b) {
  const auto& cmp = manifest::compare_versions;
  check(cmp(a, a) == 0);
  check(sign_of(cmp(a, b)) == -sign_of(cmp(b, a)));
  check(!manifest::VersionComparison::parse(a).empty());
  // A pre-release or build suffix never changes the order, and neither do trailing zeros.
  check(cmp(std::string(a) + "-x", b) == cmp(a, b));
  if (a.find('-') == std::string_view::npos) check(cmp(std::string(a) + ".0", b) == cmp(a, b));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  timestamp(take(rest));
  const std::string_view a = take(rest);
  versions(a, rest);
  return 0;
}
