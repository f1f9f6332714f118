#pragma once
// Semantic versions as the update document and the trusted comment write them.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace self_update {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;  // dot-separated pre-release identifiers
  std::string build;             // build metadata, kept for writing, never compared

  // Any leading 'v' characters are ignored.
  static support::Result<SemVer> parse(std::string_view text);

  // The normal written form: MAJOR.MINOR.PATCH[-PRE][+BUILD], no leading 'v'.
  std::string to_string() const;

  // Precedence order: numbers, then a release above its pre-releases, then identifier by
  // identifier (numeric below alphanumeric, numbers by value, text by ASCII).
  friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
  friend bool operator==(const SemVer& a, const SemVer& b) { return (a <=> b) == 0; }
};

}  // namespace self_update
