#pragma once
// Hashing many files at once: a pool of threads sized to the CPUs the process may use, with only
// a few large files read at the same moment so that a spinning disk streams instead of seeking
// between them.
// The callers keep their own checks; this only decides which file is read when.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <functional>
#include <type_traits>
#include <vector>

namespace install {

struct HashLimits {
  std::size_t workers = 1;        // threads at most
  std::size_t large_readers = 1;  // large files being read at once, at most
  std::uint64_t large_file = 0;   // bytes from which a file counts as large
};

// A thread for every CPU the process may run on, four large readers, large from 64 MiB; or what
// set_hash_limits last set.
HashLimits hash_limits();
// The same for files read from these folders: when every one lies on storage the kernel calls
// not rotational, large files are not held to fewer readers than the threads.
HashLimits hash_limits_for(std::initializer_list<std::filesystem::path> folders);
// Process-wide; tests pin one worker to compare with the plain serial order.
void set_hash_limits(const HashLimits& limits);

// Calls work(i) once for every i in [0, count) and returns when all have returned; bytes(i) is
// what item i reads. Calls for different items run at the same time on up to limits.workers
// threads; with one worker they run in index order on the calling thread. An exception thrown
// by a call is rethrown here once every thread has stopped.
void for_each_file(std::size_t count, const std::function<std::uint64_t(std::size_t)>& bytes,
                   const std::function<void(std::size_t)>& work, const HashLimits& limits = hash_limits());

// The answers of check(i) for every item, in index order.
template <class T, class Check>
std::vector<T> map_files(std::size_t count, const std::function<std::uint64_t(std::size_t)>& bytes, Check check,
                         const HashLimits& limits = hash_limits()) {
  static_assert(!std::is_same_v<T, bool>, "std::vector<bool> elements cannot be written from several threads");
  std::vector<T> out(count);
  for_each_file(count, bytes, [&](std::size_t i) { out[i] = check(i); }, limits);
  return out;
}

}  // namespace install
