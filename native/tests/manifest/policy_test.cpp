/*
 * These tests cover the rules that decide whether a parsed manifest may be used now by this
 * launcher. Version comparison and time parsing are checked alone first, then enforce_policy is
 * checked on top of them with a fixed time, a counter already seen and launcher version 0.7.1.
 * Nothing here reads the clock, so the results do not depend on when the tests run.
 */
#include "manifest/policy.h"

#include <gtest/gtest.h>

namespace {

using manifest::ManifestError;
using manifest::chrono_lite::parse_rfc3339;

TEST(CompareVersions, ReadsDottedNumbersAndIgnoresSuffixes) {
  using V = std::vector<std::uint64_t>;
  // Parsing drops everything from the first '-' and reads each dotted piece as a number, with 0
  // for a piece that is not one. So "v1.2" gives {0, 2} and "-1.5" gives {0}. A missing piece
  // compares as 0, which makes "1.2" equal to "1.2.0" and a "-beta" version equal to its release.
  const struct {
    const char* a;
    const char* b;
    V numbers_a;
    V numbers_b;
    std::strong_ordering result;
  } cases[] = {
      {"1.2", "1.2.0", {1, 2}, {1, 2, 0}, std::strong_ordering::equal},
      {"1.2.0-beta", "1.2", {1, 2, 0}, {1, 2}, std::strong_ordering::equal},
      {"1.10", "1.9", {1, 10}, {1, 9}, std::strong_ordering::greater},
      {"0.7.1", "0.8", {0, 7, 1}, {0, 8}, std::strong_ordering::less},
      {"0.7.1", "0.7", {0, 7, 1}, {0, 7}, std::strong_ordering::greater},
      {"0.7.1", "0.7.1.1", {0, 7, 1}, {0, 7, 1, 1}, std::strong_ordering::less},
      {"0.7.1", "1.0.0-alpha", {0, 7, 1}, {1, 0, 0}, std::strong_ordering::less},
      {"v1.2", "0.2", {0, 2}, {0, 2}, std::strong_ordering::equal},
      {"1..2", "1.0.2", {1, 0, 2}, {1, 0, 2}, std::strong_ordering::equal},
      {"+1.2", "1.2", {1, 2}, {1, 2}, std::strong_ordering::equal},
      {"", "0", {0}, {0}, std::strong_ordering::equal},
      // Pieces that are not plain numbers: a second sign, a blank, an overflow, a lone '+'.
      {"++1. 2.18446744073709551616.+", "0", {0, 0, 0, 0}, {0}, std::strong_ordering::equal},
      {"18446744073709551615", "18446744073709551614", {18446744073709551615u}, {18446744073709551614u},
       std::strong_ordering::greater},
      {"-1.5", "0", {0}, {0}, std::strong_ordering::equal},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(manifest::compare_versions.parse(c.a), c.numbers_a) << c.a;
    EXPECT_EQ(manifest::compare_versions.parse(c.b), c.numbers_b) << c.b;
    EXPECT_EQ(manifest::compare_versions(c.a, c.b), c.result) << c.a << " vs " << c.b;
    // Swapping the operands has to mirror the result, which catches a comparison that treats the
    // shorter list differently on the left and on the right.
    const auto reverse = c.result == std::strong_ordering::less      ? std::strong_ordering::greater
                         : c.result == std::strong_ordering::greater ? std::strong_ordering::less
                                                                     : std::strong_ordering::equal;
    EXPECT_EQ(manifest::compare_versions(c.b, c.a), reverse) << c.b << " vs " << c.a;
  }
}

TEST(ParseRfc3339, ReadsTheFixedPrefixAsUtc) {
  // The date and time sit in fixed columns, and at least one more character has to follow them.
  // What follows is not interpreted: "12:00:00+02:00" is read as 12:00 UTC. Days are limited to 1
  // to 31 regardless of the month, so February 31 in 2024 counts on to March 2. Second 60 is
  // accepted and equals the start of the next minute. A field may carry a sign, so "+9:+5:+1" adds
  // 32701 seconds to midnight.
  const struct {
    std::string text;
    std::optional<std::int64_t> seconds;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"1969-12-31T23:59:59Z", -1},
      {"2024-01-01T00:00:00Z", 1704067200},
      {"2024-01-01T00:00:00.5Z", 1704067200},
      {"2024-02-29T12:00:00+02:00", 1709208000},
      {"2024-02-31T00:00:00Z", 1709337600},
      {"2024-03-02T00:00:00Z", 1709337600},
      {"2025-06-30T23:59:60Z", 1751328000},
      {"2025-07-01T00:00:00Z", 1751328000},
      {"2024-01-01T+9:+5:+1Z", 1704099901},
      {"-001-12-31T00:00:00Z", -62167305600},
      {"+024-01-01T00:00:00Z", -61409836800},
      {"0000-03-01T00:00:00Z", -62162035200},
      {"2000-02-29T00:00:00Z", 951782400},
      {"2100-03-01T00:00:00Z", 4107542400},
      {"9999-12-31T23:59:59Z", 253402300799},
      {"2024-01-01T00:00:00", std::nullopt},
      {"2024-01-01t00:00:00Z", std::nullopt},
      {"2024/01/01T00:00:00Z", std::nullopt},
      {"2024-01-01 00:00:00Z", std::nullopt},
      {"2024-01-01T00-00:00Z", std::nullopt},
      {"2024-00-01T00:00:00Z", std::nullopt},
      {"2024-13-01T00:00:00Z", std::nullopt},
      {"2024-01-00T00:00:00Z", std::nullopt},
      {"2024-01-32T00:00:00Z", std::nullopt},
      {"2024-01-01T24:00:00Z", std::nullopt},
      {"2024-01-01T00:60:00Z", std::nullopt},
      {"2024-01-01T00:00:61Z", std::nullopt},
      {"2024-01-01T-1:00:00Z", std::nullopt},
      {"2024-01-01T+:00:00Z0", std::nullopt},
      {"2024-01-01T0a:00:00Z", std::nullopt},
      {"20 4-01-01T00:00:00Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_rfc3339(c.text), c.seconds) << c.text;
}

TEST(DaysFromCivil, CountsFromTheEpochInBothDirections) {
  EXPECT_EQ(manifest::chrono_lite::days_from_civil(1970, 1, 1), 0);
  EXPECT_EQ(manifest::chrono_lite::days_from_civil(1969, 12, 31), -1);
  EXPECT_EQ(manifest::chrono_lite::days_from_civil(2000, 3, 1), 11017);
  EXPECT_EQ(manifest::chrono_lite::days_from_civil(0, 1, 1), -719528);
  // Any 400 Gregorian years hold 400 * 365 + 97 leap days = 146097 days, so moving back one such
  // era has to shift the result by exactly that much. Negative years test that the division rounds
  // towards the earlier era.
  EXPECT_EQ(manifest::chrono_lite::days_from_civil(-400, 1, 1), -719528 - 146097);
  // Consecutive days stay consecutive across month, leap and era boundaries.
  std::int64_t previous = manifest::chrono_lite::days_from_civil(-801, 12, 31);
  // The walk starts on the day after the seed value above, so the very first step is checked as
  // well. Only the difference between neighbours is tested here; the fixed dates above anchor the
  // absolute count.
  for (std::int64_t year = -800; year <= 2400; year += 1) {
    for (std::int64_t month = 1; month <= 12; ++month) {
      // The remainder of a negative year may be negative in C++, but it is still zero exactly when
      // the year divides evenly, so the rule also holds before year 0.
      const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
      const int lengths[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
      for (std::int64_t day = 1; day <= lengths[month - 1]; ++day) {
        const std::int64_t today = manifest::chrono_lite::days_from_civil(year, month, day);
        // An assertion, not an expectation: the loop covers more than a million days, and the
        // first gap is the one worth reading.
        ASSERT_EQ(today, previous + 1) << year << "-" << month << "-" << day;
        previous = today;
      }
    }
  }
}

// Fills only the three fields these cases vary and leaves the rest at their defaults.
manifest::Manifest offered(std::string expires, std::uint64_t counter, std::string min_launcher) {
  manifest::Manifest m;
  m.expires = std::move(expires);
  m.release_counter = counter;
  m.min_launcher_version = std::move(min_launcher);
  return m;
}

TEST(EnforcePolicy, TheFirstFailingTestDecides) {
  const std::int64_t now = 1704067200;  // 2024-01-01T00:00:00Z
  const std::string later = "2024-01-01T00:00:01Z";
  // The checks run in the order expiry, counter, launcher version, and the later rows fail several
  // at once to prove it. Expiry has to lie strictly after now, so an equal time is refused, while
  // a counter equal to the one seen passes. An unreadable expiry is reported as malformed before
  // anything else.
  const struct {
    manifest::Manifest manifest;
    std::uint64_t seen;
    std::optional<std::string> message;  // nothing: passes
  } cases[] = {
      {offered(later, 42, "0.7.1"), 42, std::nullopt},
      {offered(later, 43, "0.7.1-rc1"), 42, std::nullopt},
      {offered(later, 0, "v1"), 0, std::nullopt},
      {offered("2024-01-01T00:00:00Z", 42, "0.7.1"), 42,
       "manifest expired at 2024-01-01T00:00:00Z, so it was refused (possible freeze attack, or a stale mirror)"},
      {offered(later, 41, "0.7.1"), 42,
       "manifest release_counter 41 is older than 42 already seen, so it was refused (rollback)"},
      {offered(later, 42, "0.7.2"), 42, "manifest requires launcher 0.7.2, this is 0.7.1. Update the launcher first"},
      {offered("2023-12-31T23:59:59Z+junk", 1, "9.0"), 42,
       "manifest expired at 2023-12-31T23:59:59Z+junk, so it was refused (possible freeze attack, or a stale mirror)"},
      {offered(later, 1, "9.0"), 42, "manifest release_counter 1 is older than 42 already seen, so it was refused (rollback)"},
      {offered("next tuesday", 1, "9.0"), 42, "manifest is malformed: bad expires: next tuesday"},
  };
  for (const auto& c : cases) {
    auto result = manifest::enforce_policy(c.manifest, now, c.seen, "0.7.1");
    if (!c.message) {
      // The streamed operands are evaluated only when the expectation fails, so error() is not
      // called on a successful result.
      EXPECT_TRUE(result) << c.manifest.expires << " " << result.error().message();
    } else {
      ASSERT_FALSE(result) << *c.message;
      EXPECT_EQ(result.error().message(), *c.message);
    }
  }
}

}  // namespace
