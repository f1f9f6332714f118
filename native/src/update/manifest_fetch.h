#pragma once
// The two documents of a release, fetched at the same time on one client.
#include <cstddef>
#include <string>
#include <string_view>

#include "http/client.h"
#include "support/result.h"

namespace update {

// What a release's two documents may hold in memory. A signature is 88 base64 characters;
// a manifest of 200,000 files takes some tens of MB.
inline constexpr std::size_t kMaxSignatureBytes = 1024;
inline constexpr std::size_t kMaxManifestBytes = 40 * 1024 * 1024;

struct ManifestPair {
  std::string manifest;   // the body exactly as received: the signature covers these bytes
  std::string signature;  // the .sig body as UTF-8, invalid sequences replaced by U+FFFD; untrimmed
};

// GETs manifest_url and manifest_url + ".sig" together and answers when both have ended.
// A manifest failure wins over a signature failure; the error texts carry the phrases the
// interface classifies by ("cannot reach the release service", "signature"). A 3xx answer is
// no document, and a body past its cap stops the read.
support::Result<ManifestPair> fetch_manifest_pair(const http::HttpClient& client, std::string_view manifest_url);

}  // namespace update
