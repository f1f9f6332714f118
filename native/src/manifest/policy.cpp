/*
 * Decides whether a parsed manifest may be used now by this launcher, and supplies the version and
 * time arithmetic for that. enforce_policy converts the expiry text to Unix seconds and compares
 * it, the release counter and the launcher version with what the caller passes in. It reads no
 * clock and stores no counter, so the caller must supply both. parse_rfc3339 splits the text at
 * fixed columns and leaves the calendar to days_from_civil.
 */
#include "manifest/policy.h"

#include <charconv>
#include <string>

namespace manifest {

support::Result<void, ManifestError> enforce_policy(const Manifest& manifest, std::int64_t now_unix_seconds,
                                                    std::uint64_t counter_seen, std::string_view launcher_version) {
  const auto expiry = chrono_lite::parse_rfc3339(manifest.expires);
  if (!expiry) return std::unexpected(ManifestError::malformed("bad expires: " + manifest.expires));
  if (*expiry <= now_unix_seconds) return std::unexpected(ManifestError::expired(manifest.expires));
  // An equal counter passes, so the release already seen can be offered again.
  if (manifest.release_counter < counter_seen)
    return std::unexpected(ManifestError::rollback(manifest.release_counter, counter_seen));
  if (compare_versions(launcher_version, manifest.min_launcher_version) == std::strong_ordering::less)
    return std::unexpected(
        ManifestError::launcher_too_old(manifest.min_launcher_version, std::string(launcher_version)));
  return {};
}

namespace {

// Digits with at most one leading '+'; anything else (or an overflow) reads as 0.
std::uint64_t version_piece(std::string_view piece) {
  // std::from_chars takes no '+', so one is removed first: "+7" gives 7, "++7" gives 0.
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty() || piece.find_first_not_of("0123456789") != std::string_view::npos) return 0;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  return ec == std::errc() && end == piece.data() + piece.size() ? value : 0;
}

// An optional sign and at least one digit, nothing else.
std::optional<std::int64_t> signed_field(std::string_view field) {
  bool negative = false;
  if (!field.empty() && (field.front() == '+' || field.front() == '-')) {
    negative = field.front() == '-';
    field.remove_prefix(1);
  }
  if (field.empty() || field.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::int64_t value = 0;
  // Callers pass at most four characters, so the value stays far within 64 bits.
  for (char c : field) value = value * 10 + (c - '0');
  return negative ? -value : value;
}

}  // namespace

std::vector<std::uint64_t> VersionComparison::parse(std::string_view version) {
  // Cut before splitting, so dots in the suffix add no pieces: "1.10.0-rc.1" gives 1, 10, 0.
  version = version.substr(0, version.find('-'));
  std::vector<std::uint64_t> numbers;
  for (std::size_t start = 0;;) {
    const std::size_t dot = version.find('.', start);
    numbers.push_back(version_piece(version.substr(start, dot == std::string_view::npos ? dot : dot - start)));
    if (dot == std::string_view::npos) return numbers;
    start = dot + 1;
  }
}

std::strong_ordering VersionComparison::operator()(std::string_view a, std::string_view b) const {
  const auto left = parse(a);
  const auto right = parse(b);
  for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
    const std::uint64_t x = i < left.size() ? left[i] : 0;
    const std::uint64_t y = i < right.size() ? right[i] : 0;
    // The first differing piece decides, as a number: 1.10 against 1.9 compares 10 with 9 and is
    // greater.
    if (x != y) return x < y ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  return std::strong_ordering::equal;
}

namespace chrono_lite {

std::optional<std::int64_t> parse_rfc3339(std::string_view text) {
  // The length is tested first, which keeps the fixed indexes in range.
  if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':')
    return std::nullopt;
  const auto year = signed_field(text.substr(0, 4));
  const auto month = signed_field(text.substr(5, 2));
  const auto day = signed_field(text.substr(8, 2));
  const auto hour = signed_field(text.substr(11, 2));
  const auto minute = signed_field(text.substr(14, 2));
  const auto second = signed_field(text.substr(17, 2));
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour < 0 || *hour > 23 || *minute < 0 ||
      *minute > 59 || *second < 0 || *second > 60)
    return std::nullopt;
  // A second of 60, a leap second, counts as the start of the next minute: 23:59:60 adds 86400,
  // the next midnight.
  return days_from_civil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second;
}

std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
  // Years are counted from March, which puts the leap day at the end of the year.
  const std::int64_t y = month <= 2 ? year - 1 : year;
  // Rounds down for negative years too, keeping yoe within 0 to 399: y = -1 gives era -1 and yoe
  // 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * ((month + 9) % 12) + 2) / 5 + day;
  const std::int64_t doe = 365 * yoe + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days. For 1970-01-01, era is 4, yoe 369, doy 307 and doe 135081, and
  // 584388 + 135081 - 719469 is 0.
  return era * 146097 + doe - 719469;
}

}  // namespace chrono_lite
}  // namespace manifest
