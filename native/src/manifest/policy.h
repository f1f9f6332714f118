#pragma once
// What a correctly signed manifest must still pass before it is offered: not expired, not older
// than what was already seen, not needing a newer launcher.
#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "manifest/manifest.h"
#include "support/result.h"

namespace manifest {

// The first failing test, in this order: unreadable expiry, expiry at or before now, release
// counter below the one seen, launcher older than the manifest's minimum.
support::Result<void, ManifestError> enforce_policy(const Manifest& manifest, std::int64_t now_unix_seconds,
                                                    std::uint64_t counter_seen, std::string_view launcher_version);

// Dotted versions compared numerically; a suffix after the first '-' is dropped, a piece that is
// not a plain number counts as 0, missing pieces count as 0 ("1.2" equals "1.2.0").
struct VersionComparison {
  static std::vector<std::uint64_t> parse(std::string_view version);
  std::strong_ordering operator()(std::string_view a, std::string_view b) const;
};
inline constexpr VersionComparison compare_versions{};

namespace chrono_lite {

// Seconds since 1970-01-01T00:00:00 UTC of the fixed-position prefix "YYYY-MM-DDTHH:MM:SS" (at
// least one byte must follow, and whatever follows is ignored, offsets included); nothing when
// the prefix does not read.
std::optional<std::int64_t> parse_rfc3339(std::string_view text);

// Days from 1970-01-01 to the date of the proleptic Gregorian calendar (negative before it).
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day);

}  // namespace chrono_lite
}  // namespace manifest
