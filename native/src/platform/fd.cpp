#include "platform/fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

int create_folders(const std::filesystem::path& folder) {
  if (folder.empty()) return 0;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return ec.value();
}

}  // namespace platform
