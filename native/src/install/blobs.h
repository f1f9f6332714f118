#pragma once
// Bringing one content-addressed blob into the staging folder, and vouching for it.
//
// staging/S           the verified blob (only ever reached by a rename after its digest matched)
// staging/S.part      uncompressed bytes being downloaded or decompressed
// staging/S.zst.part  compressed bytes being downloaded
//
// Nothing on disk is trusted without its SHA-256: a staged blob is hashed again before reuse,
// a raw partial is re-hashed into the digest before it is resumed. Blobs are streamed, never
// held whole in memory.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "http/client.h"
#include "install/digest.h"
#include "install/error.h"
#include "lib/cancel_flag.h"
#include "manifest/manifest.h"
#include "support/result.h"

namespace install {

// Takes a signed byte delta: positive for bytes written or found complete, negative to take
// back bytes counted before. Called from whichever thread runs the download.
using ByteProgress = std::function<void(std::int64_t delta)>;

template <class T>
using Result = support::Result<T, InstallError>;

// The file's SHA-256 as lowercase hex.
Result<std::string> hash_file(const std::filesystem::path& path);

// Feeds the first n bytes of the file into digest; "partial shorter than reported" when it
// ends before.
Result<void> hash_prefix_into(const std::filesystem::path& path, std::uint64_t n, Sha256& digest);

// How a download ended that raised no error.
enum class Received {
  Whole,    // the body was received to its end
  Missing,  // a 404 when allowed: the partial deleted and its bytes taken back
  TooLong,  // the body went past the expected size, so it is not the blob: the partial deleted
};

// GETs url into partial, resuming from the bytes already there ("Range: bytes={offset}-").
// A 206 counts as a resumption only when its Content-Range starts at that offset; any other
// answer restarts the partial from byte 0 in the same request. A set cancel flag stops before
// the next piece is written; the partial is flushed first and kept.
Result<Received> download_resumable(const http::HttpClient& client, std::string_view url,
                                const std::filesystem::path& partial, std::uint64_t expected_size, Sha256* digest,
                                const ByteProgress& progress, const lib::CancelFlag& cancel, bool allow_404);

// Decompresses a zstd file into output, hashing what is written; fails with "decompresses
// past the manifest size" once the output would exceed max_size. Blocking. The error is the
// failure's display text; the output is left for the caller to delete.
support::Result<std::string> decompress_hashing(const std::filesystem::path& compressed,
                                                const std::filesystem::path& output, std::uint64_t max_size);

// Renames partial to final when actual equals the entry's sha256 byte for byte; else deletes
// the partial and answers HashMismatch.
Result<std::filesystem::path> promote_if_verified(std::string_view actual, const std::filesystem::path& partial,
                                                  const std::filesystem::path& final_path,
                                                  const manifest::FileEntry& entry);

// Stages the entry's blob (staging/S) from the release base: reused when it hashes right,
// else the .zst when the entry has a zsize, else (or when the .zst is absent) the raw blob.
Result<std::filesystem::path> fetch_blob(const http::HttpClient& client, std::string_view base_url,
                                         const std::filesystem::path& staging, const manifest::FileEntry& entry,
                                         const ByteProgress& progress, const lib::CancelFlag& cancel);

// The compressed branch of fetch_blob: the staged path, or nullopt when the CDN has no .zst.
Result<std::optional<std::filesystem::path>> fetch_compressed(const http::HttpClient& client,
                                                              std::string_view base_url,
                                                              const std::filesystem::path& staging,
                                                              const manifest::FileEntry& entry,
                                                              const ByteProgress& progress,
                                                              const lib::CancelFlag& cancel, std::string_view raw_url,
                                                              const std::filesystem::path& staged);

// Whether a manifest digest can name a file in the staging folder and a blob URL: at least two
// leading ASCII characters, and nothing that would step out of the folder.
bool is_blob_name(std::string_view sha256);

// "{base}/blobs/{S[0..2]}/{S}" (the base loses its trailing '/').
std::string blob_url(std::string_view base_url, std::string_view sha256);

}  // namespace install
