/*
 * Takes an flock on a freshly opened descriptor and hands it over inside a FileLock, whose release
 * closes it.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

void FileLock::release() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));  // closing the last descriptor drops the lock
}

std::expected<FileLock, int> lock_file(const std::filesystem::path& path, bool wait) {
  // Owns the descriptor from the open on, so every error return below closes it.
  FileLock lock;
  lock.fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
  if (lock.fd_ < 0) return std::unexpected(errno);
  struct stat st{};
  if (::fstat(lock.fd_, &st) != 0) return std::unexpected(errno);
  if (!S_ISREG(st.st_mode)) return std::unexpected(EINVAL);
  // A signal during the wait gives EINTR and the call is repeated.
  while (::flock(lock.fd_, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
    if (errno != EINTR) return std::unexpected(errno);
  }
  return lock;
}

}  // namespace platform
