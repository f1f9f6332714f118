#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "install/parallel_hash.h"
#include "install/plan.h"
#include "install/tree.h"
#include "support/release_builder.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;
using install::HashLimits;
using manifest::FileEntry;
using manifest::TreeRef;
using testkit::sha256_hex;

namespace {

// Pins the process-wide limits for one test and puts the machine's back afterwards.
class PinnedLimits {
 public:
  explicit PinnedLimits(const HashLimits& limits) : saved_(install::hash_limits()) { install::set_hash_limits(limits); }
  ~PinnedLimits() { install::set_hash_limits(saved_); }

 private:
  HashLimits saved_;
};

TEST(ForEachFile, EveryItemOnceWhateverTheLimits) {
  struct Case {
    HashLimits limits;
    std::size_t count;
  };
  const Case cases[] = {
      {{1, 1, 10}, 0}, {{1, 1, 10}, 7}, {{8, 2, 10}, 1}, {{8, 2, 10}, 500}, {{3, 1, 0}, 40}, {{64, 4, 1000}, 33},
  };
  for (const Case& c : cases) {
    std::vector<std::atomic<int>> calls(c.count);
    install::for_each_file(
        c.count, [](std::size_t i) { return std::uint64_t{i * 3}; }, [&](std::size_t i) { ++calls[i]; }, c.limits);
    for (std::size_t i = 0; i < c.count; ++i)
      EXPECT_EQ(calls[i].load(), 1) << "item " << i << " of " << c.count << ", workers " << c.limits.workers;
  }
}

TEST(ForEachFile, OneWorkerRunsInOrderOnTheCallingThread) {
  std::vector<std::size_t> order;
  const auto caller = std::this_thread::get_id();
  bool elsewhere = false;
  install::for_each_file(
      6, [](std::size_t) { return std::uint64_t{1} << 40; },
      [&](std::size_t i) {
        order.push_back(i);
        elsewhere |= std::this_thread::get_id() != caller;
      },
      {1, 1, 0});
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_FALSE(elsewhere);
}

// A large item holds its read open until as many large reads as allowed are under way and a
// small item has run beside it (or, near the end, until nothing more can come): the highest
// count seen is then exactly the cap, never more and never fewer. Eight workers always get there,
// so the wait needs no time limit.
TEST(ForEachFile, LargeFilesAreReadOnlyAFewAtOnceWhileSmallOnesGoOnBeside) {
  constexpr std::size_t kItems = 60, kLarge = 12, kSmall = kItems - kLarge;
  const auto is_large = [](std::size_t i) { return i % 5 == 0; };
  for (const std::size_t cap : {1u, 2u, 3u}) {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t large_now = 0, large_most = 0, large_started = 0, small_done = 0, small_beside = 0;
    install::for_each_file(
        kItems, [&](std::size_t i) { return std::uint64_t{is_large(i) ? 100u : 1u}; },
        [&](std::size_t i) {
          std::unique_lock lock(mutex);
          if (!is_large(i)) {
            ++small_done;
            if (large_now > 0) ++small_beside;
            changed.notify_all();
            return;
          }
          ++large_started;
          large_most = std::max(large_most, ++large_now);
          changed.notify_all();
          changed.wait(lock, [&] {
            return (large_now >= cap || large_started == kLarge) && (small_beside > 0 || small_done == kSmall);
          });
          --large_now;
        },
        {8, cap, 100});
    EXPECT_EQ(large_most, cap) << "cap " << cap;
    EXPECT_GT(small_beside, 0u) << "cap " << cap;
  }
}

// Runs `done` when the thread that owns it ends.
struct AtThreadExit {
  std::function<void()> done;
  ~AtThreadExit() {
    if (done) done();
  }
};

// One item throws while every other worker is in the middle of an item. Those finish before the
// throw reaches the caller; after it each worker begins at most one more item (it may have
// looked before the failure was recorded), held until the throwing thread has stopped, and no
// further one.
TEST(ForEachFile, AThrowingItemIsRethrownAfterTheOthersStopped) {
  constexpr std::size_t kItems = 1000, kWorkers = 6;
  const auto caller = std::this_thread::get_id();
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t running = 0, started = 0, in_flight_at_throw = 0, finished_in_flight = 0, begun_after_throw = 0;
  bool chosen = false, thrown = false, thrower_gone = false;
  EXPECT_THROW(install::for_each_file(
                   kItems, [](std::size_t) { return std::uint64_t{1}; },
                   [&](std::size_t) {
                     std::unique_lock lock(mutex);
                     ++running;
                     ++started;
                     changed.notify_all();
                     if (thrown) {
                       // More than one each lets every one go, so that the fault shows and ends.
                       if (++begun_after_throw >= kWorkers) changed.notify_all();
                       changed.wait(lock, [&] { return thrower_gone || begun_after_throw >= kWorkers; });
                     } else if (!chosen && std::this_thread::get_id() != caller) {
                       // A worker thread of its own throws, so that its end is an event to wait on.
                       chosen = true;
                       changed.wait(lock, [&] { return running == kWorkers; });
                       thread_local AtThreadExit at_exit;
                       at_exit.done = [&] {
                         std::lock_guard gone(mutex);
                         thrower_gone = true;
                         changed.notify_all();
                       };
                       --running;
                       in_flight_at_throw = running;
                       thrown = true;
                       changed.notify_all();
                       throw std::runtime_error("unreadable");
                     } else {
                       changed.wait(lock, [&] { return thrown; });
                       ++finished_in_flight;
                     }
                     --running;
                   },
                   {kWorkers, 2, 10}),
               std::runtime_error);
  std::lock_guard lock(mutex);
  EXPECT_EQ(running, 0u) << "an item was still at work when the throw came back";
  EXPECT_EQ(in_flight_at_throw, kWorkers - 1);
  EXPECT_EQ(finished_in_flight, kWorkers - 1);
  EXPECT_LE(begun_after_throw, kWorkers - 1) << "items went on being begun after the throw";
  EXPECT_TRUE(thrower_gone);
}

void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A tree of many files, some of them large enough to count as large, and damage of every kind
// spread through it: other bytes, another length, missing, a folder in the file's place. The
// first damaged file is the largest, so that it is the last one a parallel pass finishes.
class ManyFiles : public ::testing::Test {
 protected:
  static constexpr std::size_t kFiles = 400;

  void SetUp() override {
    for (std::size_t i = 0; i < kFiles; ++i) {
      const std::size_t length = i == 3 ? (8u << 20) : (i % 50 == 0 ? 300'000 : 100 + i);
      std::string bytes(length, static_cast<char>('a' + i % 26));
      bytes += std::to_string(i);
      const std::string path = "d" + std::to_string(i % 7) + "/f" + std::to_string(i);
      tree.files.push_back(FileEntry{path, bytes.size(), sha256_hex(bytes), 0, std::nullopt});
      write(folder() / path, bytes);
    }
    tree.root = "Quorvander.app";
    damage(3, std::string(tree.files[3].size, 'q'));
    for (std::size_t i : {40u, 41u, 150u, 333u}) damage(i, "x");
    fs::remove(folder() / tree.files[77].path);
    fs::remove(folder() / tree.files[250].path);
    fs::create_directories(folder() / tree.files[250].path);
    std::string same_length(tree.files[399].size, 'z');
    write(folder() / tree.files[399].path, same_length);
    damaged = {3, 40, 41, 77, 150, 250, 333, 399};
  }
  void damage(std::size_t i, const std::string& bytes) { write(folder() / tree.files[i].path, bytes); }
  fs::path folder() const { return scratch.path() / "tree"; }

  static std::vector<std::string> paths(const install::Selection& entries) {
    std::vector<std::string> out;
    for (const FileEntry* e : entries) out.push_back(e->path);
    return out;
  }

  struct Answers {
    install::Selection diff, needed;
    std::string verification;
    bool operator==(const Answers&) const = default;
  };
  Answers answers() const {
    Answers a;
    a.diff = install::diff_against_disk(folder(), tree.files);
    a.needed = install::tree_blobs_needed(scratch.path() / "no-staging", folder(), tree.files);
    auto verified = install::verify_tree(tree, folder());
    a.verification = verified ? "ok" : verified.error().text();
    return a;
  }

  testkit::ScratchDir scratch;
  TreeRef tree;
  std::set<std::size_t> damaged;
};

TEST_F(ManyFiles, ParallelHashingAnswersExactlyAsTheSerialOrderDoes) {
  std::vector<std::string> expected;
  for (std::size_t i : damaged) expected.push_back(tree.files[i].path);

  Answers serial;
  {
    PinnedLimits one({1, 1, 1u << 20});
    serial = answers();
  }
  EXPECT_EQ(paths(serial.diff), expected);
  EXPECT_EQ(paths(serial.needed), expected);
  EXPECT_NE(serial.verification.find(tree.files[3].path), std::string::npos) << serial.verification;

  const HashLimits parallel[] = {{8, 2, 1u << 20}, {16, 1, 200'000}, {4, 4, 0}, install::hash_limits()};
  for (const HashLimits& limits : parallel) {
    PinnedLimits pinned(limits);
    for (int round = 0; round < 3; ++round)
      EXPECT_EQ(answers(), serial) << "workers " << limits.workers << ", large readers " << limits.large_readers;
  }
}

}  // namespace
