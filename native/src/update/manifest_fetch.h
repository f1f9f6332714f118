#pragma once
// The two documents of a release, fetched at the same time on one client.
#include <string>
#include <string_view>

#include "support/result.h"
#include "update/http.h"

namespace update {

struct ManifestPair {
  std::string manifest;   // the body exactly as received: the signature covers these bytes
  std::string signature;  // the .sig body as UTF-8, invalid sequences replaced by U+FFFD; untrimmed
};

// GETs manifest_url and manifest_url + ".sig" together and answers when both have ended.
// A manifest failure wins over a signature failure; the error texts carry the phrases the
// interface classifies by ("cannot reach the release service", "signature").
support::Result<ManifestPair> fetch_manifest_pair(const HttpClient& client, std::string_view manifest_url);

}  // namespace update
