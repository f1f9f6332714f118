#pragma once
// How many processors this process may run on.
#include <cstddef>

namespace platform {

// The CPUs of the calling thread's affinity set (what taskset or a container's cpuset allow),
// not the machine's core count; at least 1. Falls back to the machine's count when the set
// cannot be read.
std::size_t usable_cpus();

}  // namespace platform
