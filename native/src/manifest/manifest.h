#pragma once
// The signed release manifest: its types, its error, and the only ways one comes into being.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace manifest {

struct FileEntry {
  std::string path;    // relative; passes safe_relative_path
  std::uint64_t size = 0;
  std::string sha256;  // lowercase hex of the uncompressed bytes; also the blob's name
  std::uint32_t mode = 0;                // Unix permission bits; 0 leaves them alone
  std::optional<std::uint64_t> zsize;    // size of the .zst blob, when there is one

  bool operator==(const FileEntry&) const = default;
};

struct TreeRef {
  std::string root;  // folder under the install root's game folder; empty: no tree
  std::string sha256;
  std::uint64_t size = 0;
  std::vector<FileEntry> files;

  bool operator==(const TreeRef&) const = default;
};

struct Manifest {
  std::uint32_t schema_version = 0;
  std::string channel;
  std::uint64_t release_counter = 0;
  std::string expires;
  std::string game_version;
  std::uint64_t build_number = 0;
  std::string commit_sha;
  std::uint32_t net_protocol = 0;
  std::string min_launcher_version;
  TreeRef executable_tree;
  std::vector<FileEntry> content;

  bool operator==(const Manifest&) const = default;
};

class ManifestError {
 public:
  enum class Kind { BadSignature, Malformed, Expired, Rollback, LauncherTooOld, UnsafePath };

  static ManifestError bad_signature();
  static ManifestError malformed(std::string detail);
  static ManifestError expired(std::string expires);
  static ManifestError rollback(std::uint64_t counter, std::uint64_t seen);
  static ManifestError launcher_too_old(std::string min, std::string current);
  static ManifestError unsafe_path(std::string path);

  Kind kind() const { return kind_; }
  // The carried text: the detail, the expires text, the minimum version or the path.
  const std::string& text() const { return text_; }
  // The display text that reaches the player.
  std::string message() const;

  bool operator==(const ManifestError&) const = default;

 private:
  ManifestError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
  std::string current_;
  std::uint64_t counter_ = 0;
  std::uint64_t seen_ = 0;
};

using PublicKey = std::array<unsigned char, 32>;

// The most bytes a manifest document may hold, fetched or kept on disk as a recorded copy (a
// release of 300,000 files takes about 49 MB).
inline constexpr std::size_t kMaxManifestBytes = std::size_t{1} << 30;

// Signature first, then the JSON, then every path: an unsigned document is never parsed,
// and a returned manifest holds only safe paths, none listed twice in one list, and sizes that
// add up within 64 bits. File paths stay as written; the tree root is returned normalised.
support::Result<Manifest, ManifestError> verify_and_parse(std::string_view bytes, std::string_view signature_text,
                                                          const PublicKey& public_key);

// The normalised relative path, or nothing when the text could escape its folder.
std::optional<std::string> safe_relative_path(std::string_view path);

// The strict reader, without a signature (the launcher's own installed copy). The error is the
// reader's fault followed by " at line {line} column {column}".
support::Result<Manifest, std::string> parse_manifest_json(std::string_view bytes);
// The same reader and the same errors, but the file lists are only checked, never kept: for a
// question about the release itself that must not hold a second copy of its lists.
support::Result<Manifest, std::string> parse_manifest_header(std::string_view bytes);

// One line, keys in declared order, mode always, zsize only when present.
std::string to_compact_json(const Manifest& manifest);
// The same text handed to `put` in pieces of about one entry each, never whole.
void write_compact_json(const Manifest& manifest, const std::function<void(std::string_view piece)>& put);

}  // namespace manifest
