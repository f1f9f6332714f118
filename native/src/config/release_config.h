#pragma once
// Where releases come from: built afresh from the environment by every command that needs it.
#include <optional>
#include <string>
#include <string_view>

namespace config {

struct ReleaseConfig {
  std::string base;     // QUOR_RELEASE_BASE as read: not trimmed, trailing '/' kept
  std::string channel;  // QUOR_RELEASE_CHANNEL as read
  std::string platform = "macos";

  static ReleaseConfig from_env();

  // "{base}/rel/{channel}/{platform}/manifest.json"
  std::string manifest_url() const;
  // "{base}/rel/{channel}/{platform}/notes.json"
  std::string notes_url() const;
  // "{base}/blobs/{sha256[0..2]}/{sha256}", with ".zst" appended for the compressed form.
  std::string blob_url(std::string_view sha256, bool compressed) const;

  // The label the interface shows for the channel; nothing for the default channel.
  std::optional<std::string> channel_label() const;
};

// The base without every trailing '/', then '/', then the path (a leading '/' on the path is
// not doubled). Nothing else is normalised or encoded.
std::string join_url(std::string_view base, std::string_view path);

// The service API base: QUOR_AUTH_BASE, else the built-in one.
std::string auth_base();

}  // namespace config
