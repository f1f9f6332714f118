#pragma once
// The two documents of a release, fetched at the same time on one client.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "http/client.h"
#include "manifest/manifest.h"
#include "platform/mapped_file.h"
#include "support/result.h"

namespace update {

// What a release's two documents may hold. A signature is 88 base64 characters and is kept in
// memory; a manifest goes to a file and is read through a map, so its cap is a matter of disk,
// not memory (a release of 300,000 files takes about 49 MB).
inline constexpr std::size_t kMaxSignatureBytes = 1024;
inline constexpr std::size_t kMaxManifestBytes = manifest::kMaxManifestBytes;

struct ManifestPair {
  platform::MappedFile manifest;  // the body exactly as received: the signature covers these bytes
  std::string signature;          // the .sig body as UTF-8, invalid sequences replaced by U+FFFD; untrimmed
};

// GETs manifest_url and manifest_url + ".sig" together and answers when both have ended. The
// manifest's body is written to body_file (created afresh) and mapped from there; on failure
// body_file is removed. A manifest failure wins over a signature failure; the error texts carry
// the phrases the interface classifies by ("cannot reach the release service", "signature").
// A 3xx answer is no document, and a body past its cap stops the read.
support::Result<ManifestPair> fetch_manifest_pair(const http::HttpClient& client, std::string_view manifest_url,
                                                  const std::filesystem::path& body_file);

// verify_and_parse of a mapped manifest; a file changed or cut short while it was read is
// refused whatever the bytes said.
support::Result<manifest::Manifest, manifest::ManifestError> verify_mapped(const platform::MappedFile& document,
                                                                           std::string_view signature,
                                                                           const manifest::PublicKey& key);

}  // namespace update
