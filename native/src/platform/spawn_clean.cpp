/*
 * Keeps the launcher's descriptors above standard error out of other programs. One function
 * prepares a posix_spawn child, the other marks this process's own descriptors before an exec.
 */
#include "platform/spawn_clean.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#if defined(__linux__)
#include <linux/close_range.h>
#endif

namespace platform {

int close_all_but_stdio(posix_spawn_file_actions_t& actions, short& flags) {
#ifdef __APPLE__
  // This flag closes every descriptor the file actions do not name, so the three standard streams
  // must be listed as inherited.
  flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    if (int e = posix_spawn_file_actions_addinherit_np(&actions, fd)) return e;
  return 0;
#else
  (void)flags;
  return posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#endif
}

int close_on_exec_but_stdio() {
#if defined(__linux__)
  // Covers descriptor 3 up to the highest possible number, marking them instead of closing them.
  if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return 0;
#endif
  // Without close_range: the descriptors the process has, one by one.
  DIR* open_fds = ::opendir("/dev/fd");
  if (!open_fds) return errno;
  const int own = ::dirfd(open_fds);
  int failed = 0;
  while (const dirent* entry = ::readdir(open_fds)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    // Skips "." and "..", which are not numbers, the standard streams, and the descriptor this
    // listing itself reads from.
    if (*end != '\0' || end == entry->d_name || fd <= STDERR_FILENO || fd == own) continue;
    const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    // A failure does not stop the loop: the remaining descriptors are still marked, and the first
    // error is the one returned.
    if (flags >= 0 && ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC) != 0 && !failed) failed = errno;
  }
  ::closedir(open_fds);
  return failed;
}

}  // namespace platform
