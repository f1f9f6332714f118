#include "support/permission_bits.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace support {

namespace {

std::uint32_t read_umask() {
  // umask(2) reads only by setting, which would race with files that other threads create.
  constexpr std::uint32_t kUnknown = 022;
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kUnknown;
  char status[4096];
  const ssize_t n = ::read(fd, status, sizeof status - 1);
  ::close(fd);
  if (n <= 0) return kUnknown;
  status[n] = '\0';
  const char* line = std::strstr(status, "\nUmask:");
  if (!line) return kUnknown;
  return static_cast<std::uint32_t>(std::strtoul(line + 7, nullptr, 8)) & 0777;
}

}  // namespace

std::uint32_t current_umask() {
  // Read once: the launcher never changes its umask, and reading it costs a system file's text.
  static const std::uint32_t mask = read_umask();
  return mask;
}

std::uint32_t permission_bits(std::uint32_t mode) { return mode & 0777 & ~(current_umask() & 022); }

}  // namespace support
