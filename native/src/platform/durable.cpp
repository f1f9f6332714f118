#include "platform/durable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <utility>
#include <vector>

#include "platform/fd.h"
#include "platform/text.h"

namespace platform {
namespace {

using Status = support::Result<void, DurableError>;

std::unexpected<DurableError> failure(const std::filesystem::path& path, int code) {
  return std::unexpected(DurableError{path, code});
}

using Fd = UniqueFd;


// Opens the temporary file, lets fill write into it, flushes, renames it over the target.
template <class Fill>
Status replace_via_temp(const std::filesystem::path& target, const DurableWriteOptions& options, Fill&& fill) {
  const std::filesystem::path temp = options.temp_path.empty() ? temp_path_for(target) : options.temp_path;
  {
    Fd out(create_fresh(temp));
    if (!out.valid()) return failure(temp, errno);
    TRY_VOID(fill(out.get(), temp));
    if (::fsync(out.get()) != 0) return failure(temp, errno);
    // Through the descriptor: the name could be swapped for a link by now.
    if (options.mode != 0) ::fchmod(out.get(), options.mode);
    if (int code = out.close(); code != 0) return failure(temp, code);
  }
  // The rename replaces whatever name is at the target, a link included, never its far end.
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int code = errno;
    ::unlink(temp.c_str());
    return failure(target, code);
  }
  if (options.mode != 0) ::fchmodat(AT_FDCWD, target.c_str(), options.mode, AT_SYMLINK_NOFOLLOW);
  if (options.flush_folder) {
    auto folder = target.parent_path();
    (void)flush_folder(folder.empty() ? std::filesystem::path(".") : folder);
  }
  return {};
}

}  // namespace

std::string DurableError::message() const { return os_error(code); }

std::filesystem::path temp_path_for(const std::filesystem::path& target) {
  const std::string tag = "qvtmp" + std::to_string(::getpid());
  std::filesystem::path temp = target;
  temp.replace_extension(tag);
  // Decided by the longest process id, so every process picks the same form for a name and a
  // later commit still recognises the leftovers of a killed one.
  constexpr std::size_t kLongestTag = std::string_view("qvtmp").size() + 10;
  if (temp.stem().native().size() + 1 + kLongestTag > NAME_MAX) temp.replace_filename("." + tag);
  return temp;
}

Status write_file_durably(const std::filesystem::path& target, std::string_view bytes,
                          const DurableWriteOptions& options) {
  return replace_via_temp(target, options, [&](int fd, const std::filesystem::path& temp) -> Status {
    if (int code = write_all(fd, bytes); code != 0) return failure(temp, code);
    return {};
  });
}

Status stream_file_durably(const std::filesystem::path& target, const PieceSource& source,
                           const DurableWriteOptions& options) {
  return replace_via_temp(target, options, [&](int fd, const std::filesystem::path& temp) -> Status {
    // Small pieces are gathered so that a text of many entries costs few writes.
    constexpr std::size_t kGather = 1 << 16;
    std::string gathered;
    gathered.reserve(kGather);
    int code = 0;
    auto drain = [&] {
      if (code == 0) code = write_all(fd, gathered);
      gathered.clear();
    };
    source([&](std::string_view piece) {
      if (code != 0) return;
      if (gathered.size() + piece.size() > kGather) drain();
      if (piece.size() >= kGather) {
        if (code == 0) code = write_all(fd, piece);
        return;
      }
      gathered += piece;
    });
    drain();
    if (code != 0) return failure(temp, code);
    return {};
  });
}

Status copy_file_durably(const std::filesystem::path& source, const std::filesystem::path& target,
                         const DurableWriteOptions& options) {
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return failure(source, errno);
  return replace_via_temp(target, options, [&](int fd, const std::filesystem::path& temp) -> Status {
    // One buffer per thread, never cleared: a commit of many small files would otherwise
    // allocate and zero-fill it once a file.
    constexpr std::size_t kCopyBuffer = 1 << 18;
    thread_local const std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(kCopyBuffer);
    for (;;) {
      const ssize_t n = ::read(in.get(), buffer.get(), kCopyBuffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        return failure(source, errno);
      }
      if (n == 0) return {};
      if (int code = write_all(fd, std::string_view(buffer.get(), static_cast<std::size_t>(n))); code != 0)
        return failure(temp, code);
    }
  });
}

Status flush_folder(const std::filesystem::path& folder) {
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return failure(folder, errno);
  if (::fsync(dir.get()) != 0) return failure(folder, errno);
  return {};
}

Status flush_file(const std::filesystem::path& file) {
  Fd in(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in.valid()) return failure(file, errno);
  if (::fdatasync(in.get()) != 0) return failure(file, errno);
  return {};
}

Status flush_tree(const std::filesystem::path& folder) {
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const auto type = it->symlink_status(ec).type();
    if (ec) break;
    if (type == std::filesystem::file_type::directory) {
      TRY_VOID(flush_folder(it->path()));
    } else if (type == std::filesystem::file_type::regular) {
      Fd file(::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
      if (!file.valid()) return failure(it->path(), errno);
      if (::fsync(file.get()) != 0) return failure(it->path(), errno);
    }
  }
  if (ec) return failure(folder, ec.value());
  return flush_folder(folder);
}

}  // namespace platform
