#include "platform/spawn_clean.h"

#include <unistd.h>

namespace platform {

int close_all_but_stdio(posix_spawn_file_actions_t& actions, short& flags) {
#ifdef __APPLE__
  flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    if (int e = posix_spawn_file_actions_addinherit_np(&actions, fd)) return e;
  return 0;
#else
  (void)flags;
  return posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#endif
}

}  // namespace platform
