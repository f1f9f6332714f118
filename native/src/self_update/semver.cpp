/*
 * Parses, writes and orders semantic versions. Parsing peels the text from the right, first the
 * build part, then the pre-release, then the three numbers, and each rejection quotes the whole
 * input, shortened. Pre-release identifiers stay text, so that their comparison has no numeric
 * limit.
 */
#include "self_update/semver.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "self_update/outside_text.h"

namespace self_update {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

support::Result<std::uint64_t> number(std::string_view part, std::string_view whole) {
  std::uint64_t value = 0;
  // "0" passes and "01" does not. A number beyond 64 bits passes this test but is refused by
  // from_chars below.
  if (!is_digits(part) || (part.size() > 1 && part[0] == '0'))
    return support::fail(fmt::format("invalid semantic version \"{}\"", shorten(whole, kVersionBytes)));
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (ec != std::errc() || end != part.data() + part.size())
    return support::fail(fmt::format("invalid semantic version \"{}\"", shorten(whole, kVersionBytes)));
  return value;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t at = s.find(sep, start);
    // Empty parts are kept: "1..2" gives "1", "" and "2", and an empty text gives one empty part.
    // The callers' checks then refuse them.
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  bool an = is_digits(a), bn = is_digits(b);
  if (an && bn) {
    // No leading zeros, so the longer number is the larger one.
    if (a.size() != b.size()) return a.size() <=> b.size();
    // With equal lengths, text order is number order, so "9" < "10" is settled by length and "10"
    // < "12" here, without converting either.
    return a.compare(b) <=> 0;
  }
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

support::Result<SemVer> SemVer::parse(std::string_view text) {
  const std::string_view whole = text;
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  auto bad = [&] {
    return support::fail(fmt::format("invalid semantic version \"{}\"", shorten(whole, kVersionBytes)));
  };

  SemVer v;
  // The build part goes first because it may itself contain '-': in "1.2.3+a-b" a search for the
  // dash first would cut inside it.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    std::string_view build = text.substr(plus + 1);
    for (std::string_view id : split(build, '.'))
      if (!is_identifier(id)) return bad();
    v.build = std::string(build);
    text = text.substr(0, plus);
  }
  // Only the first dash separates; later ones belong to the identifiers, as in "1.0.0-a-b".
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    for (std::string_view id : split(text.substr(dash + 1), '.')) {
      // Leading zeros are refused in numeric pre-release identifiers, which compare_identifier
      // relies on. Build identifiers such as "001" may have them.
      if (!is_identifier(id) || (is_digits(id) && id.size() > 1 && id[0] == '0')) return bad();
      v.pre.emplace_back(id);
    }
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return bad();
  v.major = TRY(number(core[0], whole));
  v.minor = TRY(number(core[1], whole));
  v.patch = TRY(number(core[2], whole));
  return v;
}

std::string SemVer::to_string() const {
  std::string out = fmt::format("{}.{}.{}", major, minor, patch);
  if (!pre.empty()) out += "-" + fmt::format("{}", fmt::join(pre, "."));
  if (!build.empty()) out += "+" + build;
  return out;
}

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // Exactly one side has a pre-release here, and the side without one is higher: 1.0.0 >
  // 1.0.0-rc.1.
  if (a.pre.empty() != b.pre.empty())
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  for (std::size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i)
    if (auto c = compare_identifier(a.pre[i], b.pre[i]); c != 0) return c;
  // All shared identifiers are equal, so the longer list wins: rc.1 < rc.1.1. Versions that differ
  // only in build compare equal, and operator== follows.
  return a.pre.size() <=> b.pre.size();
}

}  // namespace self_update
