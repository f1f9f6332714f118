#pragma once
// Publishing test releases: an Ed25519 key pair, signatures, manifests built from file lists,
// and a CDN folder laid out as the launcher fetches it.
//
//   testkit::SigningKey key = testkit::SigningKey::generate();
//   env.set("QUOR_RELEASE_PUBKEY", key.public_key_base64());
//   testkit::ReleaseSpec spec;
//   spec.content = {{"data/a.pak", "bytes", 0644, /*compress=*/true}};
//   auto release = testkit::publish_release(cdn.path(), spec, key);   // manifest, .sig, blobs
//
// Test keys live only here, never in the launcher's settings.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/manifest.h"

namespace testkit {

class SigningKey {
 public:
  static SigningKey generate();
  // The same seed always gives the same key (for fixed keys such as the fuzzers').
  static SigningKey from_seed(const std::array<unsigned char, 32>& seed);

  const manifest::PublicKey& public_key() const { return public_key_; }
  // Base64 of the 32 public bytes, as QUOR_RELEASE_PUBKEY takes it.
  std::string public_key_base64() const;
  // The 64 signature bytes over exactly these bytes, and their base64 text (88 characters).
  std::vector<unsigned char> sign_raw(std::string_view bytes) const;
  std::string sign(std::string_view bytes) const;

 private:
  std::array<unsigned char, 32> seed_{};
  manifest::PublicKey public_key_{};
};

struct ReleaseFile {
  std::string path;
  std::string bytes;
  std::uint32_t mode = 0;
  bool compress = false;  // also publish a .zst blob and give the entry its zsize
};

struct ReleaseSpec {
  std::uint32_t schema_version = 1;
  std::string channel = "alpha";
  std::uint64_t release_counter = 1;
  std::string expires = "2999-01-01T00:00:00Z";
  std::string game_version = "1.0.0";
  std::uint64_t build_number = 100;
  std::string commit_sha = "c0ffee0";
  std::uint32_t net_protocol = 7;
  std::string min_launcher_version = "0.7.0";
  std::string tree_root;  // empty: the release has no executable tree
  std::vector<ReleaseFile> tree_files;
  std::vector<ReleaseFile> content;
};

std::string sha256_hex(std::string_view bytes);
std::string zstd_compress(std::string_view bytes);

// The entry of one file: its size and digest, and the size of its .zst when compressed.
manifest::FileEntry entry_for(const ReleaseFile& file);
// The manifest of a spec; the tree's identity is the digest of its entry list.
manifest::Manifest build_manifest(const ReleaseSpec& spec);
// The bytes a publisher signs: the compact form.
std::string manifest_document(const manifest::Manifest& manifest);

struct PublishedRelease {
  manifest::Manifest manifest;
  std::string document;   // the signed bytes, as served
  std::string signature;  // the .sig text
};

// Writes rel/{channel}/macos/manifest.json and its .sig, and for every file its blob at
// blobs/{first two}/{sha256} (and .zst when compressed), under cdn_root.
PublishedRelease publish_release(const std::filesystem::path& cdn_root, const ReleaseSpec& spec,
                                 const SigningKey& key);
// Writes a signed pair as given (hand-made or altered documents) where publish_release puts it.
void publish_manifest(const std::filesystem::path& cdn_root, std::string_view channel, std::string_view document,
                      std::string_view signature);

}  // namespace testkit
