// The release-notes reader takes a document whole or not at all: whatever it accepts obeys
// every rule of the panel, and whatever it refuses says why.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "notes/notes.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

bool ascii_digits(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  // An empty text passes the loop untested, so it is refused here.
  return !text.empty();
}

bool plain_version(std::string_view v) {
  int parts = 0;
  // start may equal the size so that a trailing dot yields an empty last piece, which is refused:
  // "1.0." fails, while "1.0.0" leaves the loop with start at 6 and parts at 3.
  for (std::size_t start = 0; start <= v.size(); ++parts) {
    std::size_t end = v.find('.', start);
    if (end == std::string_view::npos) end = v.size();
    const auto piece = v.substr(start, end - start);
    if (piece.size() > 6 || !ascii_digits(piece)) return false;
    start = end + 1;
  }
  return parts == 3;
}

// Length and dashes are settled first, so each substr and index after them is in range. Days are
// not matched to months: 2026-02-31 passes.
bool plain_date(std::string_view d) {
  if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
  if (!ascii_digits(d.substr(0, 4)) || !ascii_digits(d.substr(5, 2)) || !ascii_digits(d.substr(8, 2))) return false;
  const int month = (d[5] - '0') * 10 + (d[6] - '0'), day = (d[8] - '0') * 10 + (d[9] - '0');
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

std::size_t code_points(std::string_view text) {
  std::size_t n = 0;
  // Skips UTF-8 continuation bytes (10xxxxxx), so the two bytes C3 A9 count as one.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto parsed = notes::parse(input);
  if (!parsed) {
    check(!parsed.error().empty());
    return 0;
  }
  // This limit is in bytes, whereas the length of a change is counted in code points.
  check(input.size() <= notes::kMaxDocumentBytes);
  check(!parsed->empty() && parsed->size() <= notes::kMaxReleases);
  for (const auto& release : *parsed) {
    check(plain_version(release.version));
    check(plain_date(release.date));
    check(!release.changes.empty() && release.changes.size() <= notes::kMaxChanges);
    for (const auto& change : release.changes) {
      check(code_points(change) <= notes::kMaxChangeChars);
      check(change.find_first_not_of(" \t\n\r\f\v") != std::string::npos);
    }
  }
  // Whatever was accepted must also serialise; the result is not parsed back.
  check(!notes::to_json(*parsed).dump().empty());
  return 0;
}
