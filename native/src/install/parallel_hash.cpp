#include "install/parallel_hash.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <semaphore>
#include <system_error>
#include <thread>

#include "platform/cpus.h"
#include "platform/storage.h"

namespace install {
namespace {

constexpr std::size_t kLargeReaders = 4;
constexpr std::uint64_t kLargeFile = 64ull << 20;

std::mutex limits_mutex;
std::optional<HashLimits> pinned;

}  // namespace

HashLimits hash_limits() {
  std::lock_guard lock(limits_mutex);
  if (pinned) return *pinned;
  return {platform::usable_cpus(), kLargeReaders, kLargeFile};
}

HashLimits hash_limits_for(std::initializer_list<std::filesystem::path> folders) {
  HashLimits limits = hash_limits();
  {
    std::lock_guard lock(limits_mutex);
    if (pinned) return limits;
  }
  // Without seeks to save, large files are read as widely as small ones. A disk that cannot be
  // told apart keeps the limit: a spinning one read by every thread at once seeks far more than
  // a fast one loses by waiting.
  const bool seekless = std::ranges::all_of(
      folders, [](const std::filesystem::path& f) { return platform::storage_of(f) == platform::Storage::NotRotational; });
  if (seekless && folders.size() > 0) limits.large_readers = limits.workers;
  return limits;
}

void set_hash_limits(const HashLimits& limits) {
  std::lock_guard lock(limits_mutex);
  pinned = limits;
}

void for_each_file(std::size_t count, const std::function<std::uint64_t(std::size_t)>& bytes,
                   const std::function<void(std::size_t)>& work, const HashLimits& limits) {
  const std::size_t workers = std::min(std::max<std::size_t>(1, limits.workers), count);
  if (workers <= 1) {
    for (std::size_t i = 0; i < count; ++i) work(i);
    return;
  }

  // Two queues in index order: small files go to any free thread, large ones only while a
  // large reader's slot is free. A thread with no small file left waits for such a slot.
  std::vector<std::size_t> small, large;
  for (std::size_t i = 0; i < count; ++i) (bytes(i) >= limits.large_file ? large : small).push_back(i);
  std::atomic<std::size_t> next_small{0}, next_large{0};
  std::counting_semaphore<> slots(static_cast<std::ptrdiff_t>(std::max<std::size_t>(1, limits.large_readers)));
  std::atomic<bool> failed{false};
  std::mutex error_mutex;
  std::exception_ptr error;

  auto run = [&](std::size_t i) {
    try {
      work(i);
    } catch (...) {
      std::lock_guard lock(error_mutex);
      if (!error) error = std::current_exception();
      failed = true;
    }
  };
  auto take_large = [&] {
    if (const std::size_t k = next_large++; k < large.size()) run(large[k]);
    slots.release();
  };
  auto loop = [&] {
    while (!failed) {
      if (next_large < large.size() && slots.try_acquire()) {
        take_large();
        continue;
      }
      if (const std::size_t k = next_small++; k < small.size()) {
        run(small[k]);
        continue;
      }
      if (next_large >= large.size()) return;
      slots.acquire();
      take_large();
    }
  };

  std::vector<std::jthread> threads;
  threads.reserve(workers - 1);
  try {
    for (std::size_t t = 1; t < workers; ++t) threads.emplace_back(loop);
  } catch (const std::system_error&) {
    // Fewer threads than asked for still finish the work.
  }
  loop();
  threads.clear();
  if (error) std::rethrow_exception(error);
}

}  // namespace install
