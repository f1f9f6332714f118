/*
 * Reads the release source from the environment and turns it into the addresses of manifests,
 * notes and blobs. The URL methods format a relative path from the stored fields and leave the
 * slash between base and path to join_url.
 */
#include "config/release_config.h"

#include <fmt/format.h>

#include "config/env.h"
#include "config/settings.h"
#include "support/unicode.h"

namespace config {

ReleaseConfig ReleaseConfig::from_env() {
  ReleaseConfig config;
  config.base = env_or("QUOR_RELEASE_BASE", settings::kReleaseBase);
  config.channel = env_or("QUOR_RELEASE_CHANNEL", settings::kDefaultChannel);
  return config;
}

std::string ReleaseConfig::manifest_url() const {
  return join_url(base, fmt::format("rel/{}/{}/manifest.json", channel, platform));
}

std::string ReleaseConfig::notes_url() const {
  return join_url(base, fmt::format("rel/{}/{}/notes.json", channel, platform));
}

std::string ReleaseConfig::blob_url(std::string_view sha256, bool compressed) const {
  // A hash starting with "ab12" goes under blobs/ab/, and the file name still carries the whole
  // hash.
  return join_url(base, fmt::format("blobs/{}/{}{}", sha256.substr(0, 2), sha256, compressed ? ".zst" : ""));
}

std::optional<std::string> ReleaseConfig::channel_label() const {
  if (std::optional<std::string> label = env_text("QUOR_CHANNEL_LABEL")) {
    std::string_view trimmed = support::trim_white_space(*label);
    // A blank label falls through to the channel rule below.
    if (!trimmed.empty()) return std::string(trimmed);
  }
  // The comparison is exact; a channel "beta" is shown as "BETA".
  if (channel == settings::kDefaultChannel) return std::nullopt;
  return support::to_upper(channel);
}

std::string join_url(std::string_view base, std::string_view path) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string url(base);
  if (!path.starts_with('/')) url += '/';
  url += path;
  return url;
}

std::string auth_base() { return env_or("QUOR_AUTH_BASE", settings::kServiceApiBase); }

}  // namespace config
