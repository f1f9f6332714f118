#pragma once
// Programs the launcher starts inherit none of its descriptors but the standard streams: a
// game holding the launcher's listening socket would answer a later start in its place.
#include <spawn.h>

namespace platform {

// Adds what closes every other descriptor in the child. Call it after the actions that set up
// the standard streams (they may read descriptors it closes); `flags` are the spawn flags.
int close_all_but_stdio(posix_spawn_file_actions_t& actions, short& flags);

// The same for a program that replaces this process (execv): every descriptor but the standard
// streams is marked close-on-exec, also those libraries opened without it, so that none
// crosses the exec while all stay usable should it fail. 0 or an errno.
int close_on_exec_but_stdio();

}  // namespace platform
