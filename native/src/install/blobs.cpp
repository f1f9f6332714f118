#include "install/blobs.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <cerrno>
#include <charconv>
#include <exception>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/fd.h"

#include "config/release_config.h"
#include "log/log.h"
#include "platform/text.h"

namespace install {

namespace {

constexpr std::size_t kBuffer = 1024 * 1024;

// One read buffer per worker thread, never zero-filled: hashing thousands of small files
// otherwise spends most of its time clearing a fresh megabyte per file.
std::span<char> read_buffer() {
  thread_local std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(kBuffer);
  return {buffer.get(), kBuffer};
}
// Decompressed bytes are written in pieces no larger than this: a larger write makes the
// kernel find that many fresh page-cache pages at once, and costs more than it saves.
constexpr std::size_t kDecompressedPiece = 128 * 1024;
// The decompression's buffers and its zstd stream, likewise one set per thread of the blocking
// pool (the stream is reset for every blob): a release of small files would otherwise clear
// over a megabyte and build a stream per blob.
struct DecompressState {
  std::unique_ptr<char[]> in = std::make_unique_for_overwrite<char[]>(ZSTD_DStreamInSize());
  std::unique_ptr<char[]> out = std::make_unique_for_overwrite<char[]>(kDecompressedPiece);
  std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> stream{ZSTD_createDCtx(), &ZSTD_freeDCtx};
};
DecompressState& decompress_state() {
  thread_local DecompressState state;
  return state;
}
constexpr std::string_view kTarget = "app_lib::install";

using Fd = platform::UniqueFd;
using platform::write_all;

InstallError io_errno(int code) { return InstallError::from_errno(code); }


// A read that retries interruptions: bytes read, 0 at the end, -1 with errno set.
ssize_t read_some(int fd, char* into, std::size_t n) {
  for (;;) {
    const ssize_t got = ::read(fd, into, n);
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

void remove_quietly(const std::filesystem::path& path) { ::unlink(path.c_str()); }

// The length of the regular file at path; nothing when absent or anything else, a link included
// (a partial is only ever a file this launcher wrote, never one it reaches through a name).
std::optional<std::uint64_t> regular_file_size(const std::filesystem::path& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

std::uint64_t download_size(const manifest::FileEntry& entry) { return entry.zsize.value_or(entry.size); }

std::int64_t signed_delta(std::uint64_t n) { return static_cast<std::int64_t>(n); }

void report(const ByteProgress& progress, std::int64_t delta) {
  if (progress) progress(delta);
}

// Whether a 206 answer's body starts at `offset`: "bytes {offset}-{last}/{length}". Without it
// the body's place in the blob is unknown.
bool resumes_at(const std::optional<std::string>& content_range, std::uint64_t offset) {
  if (!content_range) return false;
  constexpr std::string_view kUnit = "bytes ";
  std::string_view value = *content_range;
  if (value.size() < kUnit.size() || ::strncasecmp(value.data(), kUnit.data(), kUnit.size()) != 0) return false;
  value.remove_prefix(kUnit.size());
  std::uint64_t first = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), first);
  return ec == std::errc{} && end != value.data() + value.size() && *end == '-' && first == offset;
}

// A body past its signed size is a corrupt download like any other digest mismatch.
InstallError longer_than_signed(const manifest::FileEntry& entry, std::uint64_t signed_size) {
  return InstallError::HashMismatch{entry.path, entry.sha256,
                                    fmt::format("longer than the {} bytes the manifest gives", signed_size)};
}

}  // namespace

bool is_blob_name(std::string_view s) {
  if (s.size() < 2) return false;
  if (static_cast<unsigned char>(s[0]) >= 0x80 || static_cast<unsigned char>(s[1]) >= 0x80) return false;
  if (s == "..") return false;
  return s.find('/') == std::string_view::npos && s.find('\0') == std::string_view::npos;
}

std::string blob_url(std::string_view base_url, std::string_view sha256) {
  return config::join_url(base_url, fmt::format("blobs/{}/{}", sha256.substr(0, 2), sha256));
}

Result<std::string> hash_file(const std::filesystem::path& path) {
  Fd in(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in.valid()) return std::unexpected(io_errno(errno));
  ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  std::span<char> buffer = read_buffer();
  Sha256 digest;
  for (;;) {
    const ssize_t n = read_some(in.get(), buffer.data(), buffer.size());
    if (n < 0) return std::unexpected(io_errno(errno));
    if (n == 0) break;
    digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  return digest.finish_hex();
}

Result<void> hash_prefix_into(const std::filesystem::path& path, std::uint64_t n, Sha256& digest) {
  Fd in(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in.valid()) return std::unexpected(io_errno(errno));
  std::span<char> buffer = read_buffer();
  while (n > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, kBuffer));
    const ssize_t got = read_some(in.get(), buffer.data(), want);
    if (got < 0) return std::unexpected(io_errno(errno));
    if (got == 0) return std::unexpected(InstallError::Io{"partial shorter than reported"});
    digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    n -= static_cast<std::uint64_t>(got);
  }
  return {};
}

Result<Received> download_resumable(const http::HttpClient& client, std::string_view url,
                                const std::filesystem::path& partial, std::uint64_t expected_size, Sha256* digest,
                                const ByteProgress& progress, const lib::CancelFlag& cancel, bool allow_404) {
  // What is on disk already.
  std::uint64_t offset = 0;
  // A link or other stray name in the partial's place is not resumed; it is replaced below.
  if (const auto size = regular_file_size(partial)) {
    const std::uint64_t length = *size;
    if (length >= expected_size) {
      remove_quietly(partial);
    } else if (length > 0) {
      if (digest && !hash_prefix_into(partial, length, *digest)) {
        // An unreadable partial is worth nothing: start over.
        digest->reset();
        remove_quietly(partial);
      } else {
        offset = length;
        report(progress, signed_delta(length));
      }
    }
  }

  // The response head decides where the body goes (on_head); every piece is checked and written
  // (on_piece).
  auto request = http::Request::get(std::string(url));
  if (offset > 0) request.header("Range", fmt::format("bytes={}-", offset));

  std::optional<InstallError> failure;  // why a callback stopped the transfer
  bool missing = false;
  bool too_long = false;
  Fd file;
  std::uint64_t in_file = offset;  // bytes the partial holds, kept to the manifest's size
  const auto cancelled = [&]() -> InstallError {
    if (file.valid() && ::fdatasync(file.get()) != 0) return io_errno(errno);
    return InstallError::Cancelled{};
  };

  auto on_head = [&](const http::ResponseHead& head) {
    const long status = head.status;
    if (allow_404 && status == 404) {
      report(progress, -signed_delta(offset));
      remove_quietly(partial);
      missing = true;
      return false;
    }
    if (auto ok = http::error_for_status(status); !ok) {
      failure = InstallError::Download{std::string(url), ok.error().text};
      return false;
    }
    if (offset > 0 && status == 206 && resumes_at(head.content_range, offset)) {
      file.reset(::open(partial.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    } else {
      if (offset > 0) {
        // The server ignored the range, or answered one of its own: the body starts at byte 0.
        if (digest) digest->reset();
        report(progress, -signed_delta(offset));
      }
      in_file = 0;
      file.reset(platform::create_fresh(partial));
    }
    if (!file.valid()) {
      failure = io_errno(errno);
      return false;
    }
    return true;
  };

  auto on_piece = [&](std::string_view piece) {
    if (cancel && cancel->load()) {
      failure = cancelled();
      return false;
    }
    // No body longer than the signed size can be the blob; a server that keeps sending must not
    // be able to fill the disk before the digest says so.
    if (piece.size() > expected_size - in_file) {
      too_long = true;
      return false;
    }
    if (int code = write_all(file.get(), piece); code != 0) {
      failure = io_errno(code);
      return false;
    }
    in_file += piece.size();
    if (digest) digest->update(piece);
    report(progress, signed_delta(piece.size()));
    return true;
  };

  auto streamed = client.stream(request, on_head, on_piece);
  if (!streamed) {
    const auto& error = streamed.error();
    if (error.stage == http::HttpError::Stage::Body && cancel && cancel->load())
      return std::unexpected(cancelled());
    return std::unexpected(InstallError::Download{std::string(url), error.text});
  }
  if (missing) return Received::Missing;
  if (failure) return std::unexpected(std::move(*failure));
  if (too_long) {
    // What it holds came from a body that is not the blob: resuming it could never succeed.
    file.close();
    remove_quietly(partial);
    return Received::TooLong;
  }
  if (!file.valid()) return std::unexpected(InstallError::Download{std::string(url), "no response head"});

  // The end of the body.
  if (::fdatasync(file.get()) != 0) return std::unexpected(io_errno(errno));
  if (int code = file.close(); code != 0) return std::unexpected(io_errno(code));
  return Received::Whole;
}

support::Result<std::string> decompress_hashing(const std::filesystem::path& compressed,
                                                const std::filesystem::path& output, std::uint64_t max_size) {
  Fd in(::open(compressed.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return support::fail(platform::os_error(errno));
  ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  DecompressState& state = decompress_state();
  ZSTD_DCtx* const stream = state.stream.get();
  if (!stream) return support::fail(platform::os_error(ENOMEM));
  // Whatever an earlier blob left in it (a failed or cut-short frame) is dropped.
  if (const std::size_t reset = ZSTD_DCtx_reset(stream, ZSTD_reset_session_only); ZSTD_isError(reset))
    return support::fail(ZSTD_getErrorName(reset));

  Fd out(platform::create_fresh(output));
  if (!out.valid()) return support::fail(platform::os_error(errno));

  const std::span<char> in_buffer(state.in.get(), ZSTD_DStreamInSize());
  const std::span<char> out_buffer(state.out.get(), kDecompressedPiece);
  ZSTD_inBuffer src{in_buffer.data(), 0, 0};
  Sha256 digest;
  std::uint64_t total = 0;
  bool input_done = false;
  bool any_input = false;
  std::size_t last = 0;  // 0 once a frame is complete

  for (;;) {
    // One "read": fill the output buffer as far as the input allows.
    ZSTD_outBuffer dst{out_buffer.data(), out_buffer.size(), 0};
    while (dst.pos < dst.size) {
      if (src.pos == src.size && !input_done) {
        const ssize_t got = read_some(in.get(), in_buffer.data(), in_buffer.size());
        if (got < 0) return support::fail(platform::os_error(errno));
        if (got == 0) {
          input_done = true;
        } else {
          any_input = true;
          src = ZSTD_inBuffer{in_buffer.data(), static_cast<std::size_t>(got), 0};
        }
      }
      if (src.pos == src.size && input_done) {
        // The decoder may still hold output for a full buffer; drain it.
        const std::size_t before = dst.pos;
        const std::size_t hint = ZSTD_decompressStream(stream, &dst, &src);
        if (ZSTD_isError(hint)) return support::fail(ZSTD_getErrorName(hint));
        // A call that produced nothing says nothing about the last frame's end.
        if (dst.pos == before) break;
        last = hint;
        continue;
      }
      last = ZSTD_decompressStream(stream, &dst, &src);
      if (ZSTD_isError(last)) return support::fail(ZSTD_getErrorName(last));
    }
    if (dst.pos == 0) break;
    if (dst.pos > max_size - total) return support::fail("decompresses past the manifest size");
    const std::string_view bytes(out_buffer.data(), dst.pos);
    if (int code = write_all(out.get(), bytes); code != 0) return support::fail(platform::os_error(code));
    digest.update(bytes);
    total += dst.pos;
  }
  if (any_input && last != 0) return support::fail("incomplete frame");

  if (::fdatasync(out.get()) != 0) return support::fail(platform::os_error(errno));
  if (int code = out.close(); code != 0) return support::fail(platform::os_error(code));
  return digest.finish_hex();
}

Result<std::filesystem::path> promote_if_verified(std::string_view actual, const std::filesystem::path& partial,
                                                  const std::filesystem::path& final_path,
                                                  const manifest::FileEntry& entry) {
  if (actual != entry.sha256) {
    remove_quietly(partial);
    return std::unexpected(InstallError::HashMismatch{entry.path, entry.sha256, std::string(actual)});
  }
  if (::rename(partial.c_str(), final_path.c_str()) != 0) return std::unexpected(io_errno(errno));
  return final_path;
}

namespace {

// One pass of the compressed branch. `resumed` tells whether the compressed partial already
// held bytes of an earlier download.
Result<std::optional<std::filesystem::path>> fetch_compressed_once(const http::HttpClient& client,
                                                                   const std::filesystem::path& staging,
                                                                   const manifest::FileEntry& entry,
                                                                   const ByteProgress& progress,
                                                                   const lib::CancelFlag& cancel,
                                                                   std::string_view raw_url,
                                                                   const std::filesystem::path& staged, bool& resumed) {
  const std::uint64_t zsize = *entry.zsize;
  const auto zpart = staging / (entry.sha256 + ".zst.part");
  const auto part = staging / (entry.sha256 + ".part");
  const std::string zurl = fmt::format("{}.zst", raw_url);

  const std::optional<std::uint64_t> on_disk = regular_file_size(zpart);
  resumed = on_disk && *on_disk > 0 && *on_disk <= zsize;
  if (on_disk == zsize) {
    report(progress, signed_delta(zsize));
  } else {
    const Received received = TRY(download_resumable(client, zurl, zpart, zsize, nullptr, progress, cancel, true));
    if (received == Received::Missing) {
      logging::warn(kTarget, "install: {}.zst is missing; downloading the raw blob", raw_url);
      return std::optional<std::filesystem::path>{};
    }
    if (received == Received::TooLong) return std::unexpected(longer_than_signed(entry, zsize));
  }

  support::Result<std::string> digest = support::fail("");
  try {
    digest = decompress_hashing(zpart, part, entry.size);
  } catch (const std::exception& e) {
    // The decompression task itself failed: keep both partials for the next run.
    return std::unexpected(InstallError::Io{e.what()});
  }
  remove_quietly(zpart);
  if (!digest) {
    remove_quietly(part);
    return std::unexpected(InstallError::HashMismatch{entry.path, entry.sha256,
                                                      fmt::format("an undecodable zstd stream ({})", digest.error())});
  }
  return std::optional<std::filesystem::path>(TRY(promote_if_verified(*digest, part, staged, entry)));
}

}  // namespace

Result<std::optional<std::filesystem::path>> fetch_compressed(const http::HttpClient& client,
                                                              std::string_view /*base_url*/,
                                                              const std::filesystem::path& staging,
                                                              const manifest::FileEntry& entry,
                                                              const ByteProgress& progress,
                                                              const lib::CancelFlag& cancel, std::string_view raw_url,
                                                              const std::filesystem::path& staged) {
  std::int64_t counted = 0;
  const ByteProgress counting = [&](std::int64_t delta) {
    counted += delta;
    report(progress, delta);
  };
  bool resumed = false;
  auto first = fetch_compressed_once(client, staging, entry, counting, cancel, raw_url, staged, resumed);
  if (first || !resumed || !first.error().is<InstallError::HashMismatch>()) return first;
  // Nothing vouches for compressed bytes kept from an earlier download (a dropped connection of
  // a server sending something else): once they fail, the blob is fetched again from zero.
  report(progress, -counted);
  return fetch_compressed_once(client, staging, entry, progress, cancel, raw_url, staged, resumed);
}

Result<std::filesystem::path> fetch_blob(const http::HttpClient& client, std::string_view base_url,
                                         const std::filesystem::path& staging, const manifest::FileEntry& entry,
                                         const ByteProgress& progress, const lib::CancelFlag& cancel) {
  if (!is_blob_name(entry.sha256))
    return std::unexpected(InstallError::Download{entry.path, fmt::format("\"{}\" names no blob", entry.sha256)});
  const std::string raw_url = blob_url(base_url, entry.sha256);
  const auto staged = staging / entry.sha256;

  if (auto have = hash_file(staged); have && *have == entry.sha256) {
    report(progress, signed_delta(download_size(entry)));
    return staged;
  }

  std::error_code ec;
  std::filesystem::create_directories(staging, ec);
  if (ec) return std::unexpected(io_errno(ec.value()));

  if (entry.zsize) {
    auto done = TRY(fetch_compressed(client, base_url, staging, entry, progress, cancel, raw_url, staged));
    if (done) return *done;
  }

  const auto part = staging / (entry.sha256 + ".part");
  Sha256 digest;
  if (TRY(download_resumable(client, raw_url, part, entry.size, &digest, progress, cancel, false)) ==
      Received::TooLong)
    return std::unexpected(longer_than_signed(entry, entry.size));
  return promote_if_verified(digest.finish_hex(), part, staged, entry);
}

}  // namespace install
