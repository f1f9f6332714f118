#include "platform/cpus.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <thread>

namespace platform {

std::size_t usable_cpus() {
  // The set's size is not known in advance: grow it until the kernel's mask fits.
  for (int cpus = 1024; cpus <= (1 << 22); cpus *= 2) {
    const auto free_set = [](cpu_set_t* set) { CPU_FREE(set); };
    const std::unique_ptr<cpu_set_t, decltype(free_set)> set(CPU_ALLOC(cpus), free_set);
    if (!set) break;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set.get());
    if (::sched_getaffinity(0, size, set.get()) == 0)
      return std::max<std::size_t>(1, static_cast<std::size_t>(CPU_COUNT_S(size, set.get())));
    if (errno != EINVAL) break;
  }
  return std::max<std::size_t>(1, std::thread::hardware_concurrency());
}

}  // namespace platform
