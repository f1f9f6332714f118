#include <openssl/evp.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "manifest/manifest.h"
#include "support/base64.h"
#include "support/unicode.h"

namespace manifest {
namespace {

// RFC 8032 verification as OpenSSL does it: S must be below the group order, the equation is
// checked without the cofactor, small-order keys and R values are not refused.
bool ed25519_verifies(std::string_view message, const std::vector<unsigned char>& signature, const PublicKey& key) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), &EVP_PKEY_free);
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

// Every size and compressed size of the release adds up within 64 bits. Any total a check or a
// run forms (download bytes, disk space, progress) sums a subset of these, so none can wrap.
bool sizes_fit(const Manifest& manifest) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t sum = 0;
  for (const auto* list : {&manifest.content, &manifest.executable_tree.files}) {
    for (const FileEntry& entry : *list) {
      for (std::uint64_t size : {entry.size, entry.zsize.value_or(0)}) {
        if (size > kMax - sum) return false;
        sum += size;
      }
    }
  }
  return true;
}

constexpr std::size_t kMaxName = 255;            // bytes in one name, as file systems allow
constexpr std::size_t kLongestSibling = 7;       // ".broken"

std::size_t longest_name(std::string_view path) {
  std::size_t longest = 0;
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    longest = std::max(longest, end - start);
    start = end + 1;
  }
  return longest;
}

}  // namespace

support::Result<Manifest, ManifestError> verify_and_parse(std::string_view bytes, std::string_view signature_text,
                                                          const PublicKey& public_key) {
  auto signature = support::base64_decode(support::trim_white_space(signature_text));
  if (!signature) return std::unexpected(ManifestError::malformed("signature is not base64: " + signature.error()));
  if (signature->size() != 64) return std::unexpected(ManifestError::malformed("signature is not 64 bytes"));

  // Nothing of the document is read before its signature holds.
  if (!ed25519_verifies(bytes, *signature, public_key)) return std::unexpected(ManifestError::bad_signature());

  auto manifest = parse_manifest_json(bytes);
  if (!manifest) return std::unexpected(ManifestError::malformed("not valid manifest JSON: " + manifest.error()));

  for (const auto* list : {&manifest->content, &manifest->executable_tree.files}) {
    for (const FileEntry& entry : *list) {
      if (!safe_relative_path(entry.path)) return std::unexpected(ManifestError::unsafe_path(entry.path));
    }
  }
  std::string& root = manifest->executable_tree.root;
  if (!root.empty()) {
    auto normalised = safe_relative_path(root);
    if (!normalised) return std::unexpected(ManifestError::unsafe_path(root));
    // Joined as written, "Quorvander.app/." would put the tree's siblings inside the tree itself.
    root = std::move(*normalised);
  }
  // A name the file system cannot hold would be accepted here and fail only in the middle of an
  // install; the tree root also names its siblings (X.prev, X.broken).
  const std::pair<const char*, const std::vector<FileEntry>*> lists[] = {
      {"content", &manifest->content}, {"executable_tree", &manifest->executable_tree.files}};
  for (const auto& [name, list] : lists)
    for (const FileEntry& entry : *list)
      if (longest_name(*safe_relative_path(entry.path)) > kMaxName)
        return std::unexpected(ManifestError::malformed(
            fmt::format("{} lists the path {} with a name longer than {} bytes", name, entry.path, kMaxName)));
  const std::size_t slash = root.rfind('/');
  if (!root.empty() && root.size() - (slash == std::string::npos ? 0 : slash + 1) + kLongestSibling > kMaxName)
    return std::unexpected(ManifestError::malformed(fmt::format(
        "the executable tree's root {} is too long: its name and \".broken\" must fit in {} bytes", root, kMaxName)));
  if (!sizes_fit(*manifest))
    return std::unexpected(ManifestError::malformed("the file sizes add up to more than 18446744073709551615 bytes"));

  // Two entries for one file would overwrite each other on every run, and the check would never
  // find the install settled.
  for (const auto& [name, list] : lists) {
    std::map<std::string, std::string_view> first_written;  // normalised path -> as written
    for (const FileEntry& entry : *list) {
      auto [it, fresh] = first_written.emplace(*safe_relative_path(entry.path), entry.path);
      if (!fresh)
        return std::unexpected(ManifestError::malformed(
            fmt::format("{} lists the path {} twice: {} and {}", name, it->first, it->second, entry.path)));
    }
    // A file and a folder of one name cannot both be written: the run would stop half-way.
    for (const auto& [path, written] : first_written) {
      const auto below = first_written.lower_bound(path + '/');
      if (below != first_written.end() && below->first.starts_with(path + '/'))
        return std::unexpected(ManifestError::malformed(fmt::format(
            "{} lists {} as a file and as a folder: {} and {}", name, path, written, below->second)));
    }
  }
  return std::move(*manifest);
}

}  // namespace manifest
