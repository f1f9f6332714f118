#pragma once
// The update document served at the endpoint.
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "self_update/semver.h"
#include "support/result.h"

namespace self_update {

struct PlatformEntry {
  std::optional<std::string> url;
  std::optional<std::string> signature;
};

struct UpdateDocument {
  SemVer version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  // Present: the per-platform form. Absent: `url` and `signature` serve every platform.
  std::optional<std::map<std::string, PlatformEntry>> platforms;
  std::optional<std::string> url;
  std::optional<std::string> signature;
};

struct Download {
  std::string url;
  std::string signature;
};

// Fails with the reason for a body that is not a valid document; unknown keys are ignored.
support::Result<UpdateDocument> parse_update_document(std::string_view body);

// The first platform key whose entry has both values, or the top-level pair without
// `platforms`. Fails naming the keys it looked for.
support::Result<Download> select_download(const UpdateDocument& doc, std::span<const std::string> keys);

// RFC 3339 date-time: YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM), calendar-checked.
bool is_rfc3339(std::string_view text);

}  // namespace self_update
