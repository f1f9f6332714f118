/*
 * Turns a ReleaseSpec into a signed release on disk. Each file becomes a manifest entry with its
 * size and digest, the manifest is serialised once, and that same text is signed and written.
 * Blobs are named by the SHA-256 of their uncompressed bytes, the digest the entries carry, so a
 * manifest leads to its blobs. Signing keeps only the seed and the public key and rebuilds the
 * OpenSSL key when needed. Failures in OpenSSL, zstd or writing are thrown as std::runtime_error.
 */
#include "support/release_builder.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zstd.h>

#include <fstream>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>

#include "support/base64.h"

namespace testkit {
namespace {

using Pkey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// For Ed25519 the raw private key is the 32-byte seed itself, which is why a seed alone fixes the
// key pair.
Pkey private_key(const std::array<unsigned char, 32>& seed) {
  Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()), &EVP_PKEY_free);
  if (!key) throw std::runtime_error("cannot make an Ed25519 key");
  return key;
}

void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void publish_blobs(const std::filesystem::path& cdn_root, const std::vector<ReleaseFile>& files) {
  for (const ReleaseFile& file : files) {
    const std::string sha = sha256_hex(file.bytes);
    // A digest starting with ab12 goes to blobs/ab/ab12 and so on. Files with equal bytes share
    // one path, and a later one rewrites the same content.
    const auto blob = cdn_root / "blobs" / sha.substr(0, 2) / sha;
    write_bytes(blob, file.bytes);
    // The compressed copy is named after the plain bytes' digest, not its own.
    if (file.compress) write_bytes(blob.string() + ".zst", zstd_compress(file.bytes));
  }
}

}  // namespace

SigningKey SigningKey::generate() {
  std::array<unsigned char, 32> seed{};
  if (RAND_bytes(seed.data(), static_cast<int>(seed.size())) != 1) throw std::runtime_error("no random bytes");
  return from_seed(seed);
}

SigningKey SigningKey::from_seed(const std::array<unsigned char, 32>& seed) {
  SigningKey key;
  key.seed_ = seed;
  std::size_t length = key.public_key_.size();
  // length goes in as the buffer's capacity and comes back as the number of bytes written, so it
  // is checked as well as the return value.
  if (EVP_PKEY_get_raw_public_key(private_key(seed).get(), key.public_key_.data(), &length) != 1 || length != 32)
    throw std::runtime_error("cannot derive the Ed25519 public key");
  return key;
}

std::string SigningKey::public_key_base64() const { return support::base64_encode(public_key_); }

std::vector<unsigned char> SigningKey::sign_raw(std::string_view bytes) const {
  Pkey key = private_key(seed_);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  std::vector<unsigned char> signature(64);
  std::size_t length = signature.size();
  // Ed25519 does its own hashing, so no digest is named here, and the whole message must go
  // through the one-shot EVP_DigestSign rather than through update calls.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), signature.data(), &length, reinterpret_cast<const unsigned char*>(bytes.data()),
                     bytes.size()) != 1 ||
      length != 64)
    throw std::runtime_error("cannot sign");
  return signature;
}

std::string SigningKey::sign(std::string_view bytes) const { return support::base64_encode(sign_raw(bytes)); }

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[32];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("cannot hash");
  std::string hex;
  // The leading zero keeps two digits a byte: 0x0a gives 0a, and the text has 64 characters.
  for (unsigned i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

std::string zstd_compress(std::string_view bytes) {
  // ZSTD_compressBound gives the worst-case size for this input, so the buffer is large enough
  // even for bytes that do not shrink; the string is cut to the real length below.
  std::string out(ZSTD_compressBound(bytes.size()), '\0');
  const std::size_t n = ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), 3);
  if (ZSTD_isError(n)) throw std::runtime_error(ZSTD_getErrorName(n));
  out.resize(n);
  return out;
}

manifest::FileEntry entry_for(const ReleaseFile& file) {
  manifest::FileEntry entry;
  entry.path = file.path;
  entry.size = file.bytes.size();
  entry.sha256 = sha256_hex(file.bytes);
  entry.mode = file.mode;
  // Compresses just to learn the size. It matches the published .zst because publish_blobs passes
  // the same bytes through the same function.
  if (file.compress) entry.zsize = zstd_compress(file.bytes).size();
  return entry;
}

manifest::Manifest build_manifest(const ReleaseSpec& spec) {
  manifest::Manifest m;
  m.schema_version = spec.schema_version;
  m.channel = spec.channel;
  m.release_counter = spec.release_counter;
  m.expires = spec.expires;
  m.game_version = spec.game_version;
  m.build_number = spec.build_number;
  m.commit_sha = spec.commit_sha;
  m.net_protocol = spec.net_protocol;
  m.min_launcher_version = spec.min_launcher_version;
  m.executable_tree.root = spec.tree_root;
  for (const ReleaseFile& file : spec.tree_files) {
    m.executable_tree.files.push_back(entry_for(file));
    m.executable_tree.size += file.bytes.size();
  }
  // Each file adds three lines: path, digest and mode in decimal, so mode 0755 is written as 493.
  // The files keep the spec's order, and listing them in another order gives the tree another
  // digest.
  std::string listing;
  for (const auto& entry : m.executable_tree.files)
    listing += fmt::format("{}\n{}\n{}\n", entry.path, entry.sha256, entry.mode);
  m.executable_tree.sha256 = sha256_hex(listing);
  for (const ReleaseFile& file : spec.content) m.content.push_back(entry_for(file));
  return m;
}

std::string manifest_document(const manifest::Manifest& manifest) { return manifest::to_compact_json(manifest); }

PublishedRelease publish_release(const std::filesystem::path& cdn_root, const ReleaseSpec& spec,
                                 const SigningKey& key) {
  PublishedRelease release;
  release.manifest = build_manifest(spec);
  release.document = manifest_document(release.manifest);
  // Signs the stored text rather than serialising again: the signature holds only for exactly the
  // bytes that are served.
  release.signature = key.sign(release.document);
  publish_manifest(cdn_root, spec.channel, release.document, release.signature);
  publish_blobs(cdn_root, spec.content);
  publish_blobs(cdn_root, spec.tree_files);
  return release;
}

void publish_manifest(const std::filesystem::path& cdn_root, std::string_view channel, std::string_view document,
                      std::string_view signature) {
  // The platform folder is macos whatever system the tests run on.
  const auto folder = cdn_root / "rel" / channel / "macos";
  write_bytes(folder / "manifest.json", document);
  write_bytes(folder / "manifest.json.sig", signature);
}

}  // namespace testkit
