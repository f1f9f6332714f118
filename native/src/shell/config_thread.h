#pragma once
// Runs one piece of start-up work on a short-lived thread with a stack of a given size and
// waits for it: the generated configuration is built this way.
#include <cstddef>
#include <functional>
#include <string>

#include "support/result.h"

namespace shell {

inline constexpr std::size_t kConfigStackBytes = 8u * 1024u * 1024u;

// Fails with the system's text when the thread cannot be started; otherwise `work` has run
// to its end on that thread.
support::Result<void> run_on_sized_thread(std::size_t stack_bytes, const std::function<void()>& work);

}  // namespace shell
