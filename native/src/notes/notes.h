#pragma once
// The release notes of the configured channel: fetched from the release CDN, read strictly,
// and taken whole or not at all.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/result.h"

namespace notes {

inline constexpr std::size_t kMaxDocumentBytes = 262'144;
inline constexpr std::size_t kMaxReleases = 300;
inline constexpr std::size_t kMaxChanges = 50;
inline constexpr std::size_t kMaxChangeChars = 1000;

struct ReleaseNote {
  std::string version;
  std::string date;
  std::vector<std::string> changes;

  bool operator==(const ReleaseNote&) const = default;
};

struct Document {
  std::uint64_t schema_version = 0;
  std::vector<ReleaseNote> releases;
};

// The document's releases in document order, or the first rule that failed.
support::Result<std::vector<ReleaseNote>> parse(std::string_view bytes);

// The body of the notes URL, read up to just past kMaxDocumentBytes.
support::Result<std::string> fetch(const std::string& url);

// The command's answer: the releases as compact objects, or null.
nlohmann::ordered_json to_json(const std::vector<ReleaseNote>& releases);

}  // namespace notes
