#pragma once
// An exclusive advisory lock on a file (flock), held while the FileLock lives. The descriptor is
// close-on-exec, so a program started meanwhile (the game) never keeps the lock.
#include <expected>
#include <filesystem>
#include <utility>

namespace platform {

class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileLock& operator=(FileLock&& other) noexcept {
    if (this != &other) {
      release();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~FileLock() { release(); }
  bool held() const { return fd_ >= 0; }
  void release();

 private:
  friend std::expected<FileLock, int> lock_file(const std::filesystem::path&, bool);
  int fd_ = -1;
};

// Locks `path`, creating it (0644 before the umask) when missing; the name is never followed
// through a link and must be a regular file (else EINVAL), so a FIFO planted there cannot hang
// the opener. `wait` false: EWOULDBLOCK at once while another holder has it. The error is an
// errno.
std::expected<FileLock, int> lock_file(const std::filesystem::path& path, bool wait);

}  // namespace platform
