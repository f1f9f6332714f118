#include "platform/fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <iterator>

#include "platform/text.h"

namespace platform {

int UniqueFd::close() {
  if (fd_ < 0) return 0;
  return ::close(std::exchange(fd_, -1)) == 0 ? 0 : errno;
}

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int create_fresh(const std::filesystem::path& path, unsigned mode) {
  // Another writer of the same name (two checks at once) can create it between the unlink and
  // the open: its file is a leftover like any other, so the pair is tried again; each round lets
  // one of the writers through.
  for (int attempt = 1;; ++attempt) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd >= 0 || errno != EEXIST || attempt == 1000) return fd;
  }
}

int write_fresh_file(const std::filesystem::path& path, std::string_view bytes) {
  UniqueFd fd(create_fresh(path));
  if (!fd.valid()) return errno;
  if (int code = write_all(fd.get(), bytes); code != 0) return code;
  return fd.close();
}

support::Result<std::string, int> read_whole_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(errno);
  std::string bytes;
  // Sized once from the file's length, so that a large file is not held twice while it grows.
  if (struct stat st{}; ::fstat(fd.get(), &st) == 0 && st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[1 << 14];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

std::string ReadError::message() const {
  return "could not read " + display(path) + ": " + (reason.empty() ? os_error(code) : reason);
}

support::Result<std::string, ReadError> read_state_file(const std::filesystem::path& path, std::size_t cap) {
  auto failed = [&](int code, std::string reason = {}) {
    return std::unexpected(ReadError{path, code, std::move(reason)});
  };
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return failed(errno == ELOOP ? 0 : errno, errno == ELOOP ? "it is a symbolic link" : "");
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return failed(errno);
  if (!S_ISREG(st.st_mode)) return failed(0, "not a regular file");
  const std::string too_large = "larger than " + std::to_string(cap) + " bytes";
  if (static_cast<std::uint64_t>(st.st_size) > cap) return failed(0, too_large);
  std::string bytes;
  // Sized once from the file's length, so that a large file is not held twice while it grows.
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[1 << 14];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(errno);
    if (n == 0) break;
    // A file still growing stops at the cap all the same.
    if (bytes.size() + static_cast<std::size_t>(n) > cap) return failed(0, too_large);
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

int create_folders(const std::filesystem::path& folder) {
  if (folder.empty()) return 0;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return ec.value();
}

int create_folders_below(const std::filesystem::path& base, const std::filesystem::path& relative) {
  if (int code = create_folders(base); code != 0) return code;
  std::filesystem::path folder = base;
  for (const auto& name : relative) {
    if (name.empty() || name == ".") continue;
    folder /= name;
    struct stat st{};
    if (::lstat(folder.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) continue;
      if (!S_ISLNK(st.st_mode)) return ENOTDIR;
      if (::unlink(folder.c_str()) != 0) return errno;
    } else if (errno != ENOENT) {
      return errno;
    }
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return errno;
  }
  return 0;
}

bool link_on_the_way(const std::filesystem::path& base, const std::filesystem::path& relative) {
  std::filesystem::path folder = base;
  for (auto it = relative.begin(); it != relative.end() && std::next(it) != relative.end(); ++it) {
    folder /= *it;
    struct stat st{};
    if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return true;
  }
  return false;
}

}  // namespace platform
