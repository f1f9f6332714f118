/*
 * Checks that progress events carry the right percentage, serialise with a fixed key order and
 * come no more often than once per 100 milliseconds. Bytes flow through add() into a running
 * 64-bit total, and an event built from that total goes to the callback given at construction. The
 * timing tests replace the clock with one they move by hand, so nothing has to sleep. They call
 * start() before the first add(), and the first interval is measured from there.
 */
#include <chrono>
#include <limits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "update/progress.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using Clock = std::chrono::steady_clock;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// The result rounds down and stops at 100, and a total of zero counts as finished. In the large
// case kMax / 100 + 1 times 100 is 85 above kMax, so it is held at kMax and divides to 1; a
// wrapped product would be 84 and give 0.
TEST(ProgressPercent, FollowsTheIntegerRule) {
  struct Case {
    std::uint64_t done, total;
    unsigned percent;
  };
  const Case cases[] = {
      {0, 0, 100},   {7, 0, 100},          {0, 10, 0},     {5, 10, 50},  {9, 10, 90},
      {10, 10, 100}, {25, 10, 100},        {1, 3, 33},     {2, 3, 66},
      {kMax / 100 + 1, kMax, 1},  // the hundredfold saturates before the division
      {kMax, 1000, 100},
  };
  for (const auto& c : cases) EXPECT_EQ(update::percent_of(c.done, c.total), c.percent) << c.done << "/" << c.total;
}

TEST(ProgressEvent, SerialisesInDeclaredOrder) {
  std::vector<update::ProgressEvent> seen;
  update::emit([&](const update::ProgressEvent& e) { seen.push_back(e); }, 3, 4, "data/levels.pak", "downloading");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(update::to_json(seen[0]).dump(),
            R"({"doneBytes":3,"totalBytes":4,"percent":75,"current":"data/levels.pak","phase":"downloading"})");
}

// A clock the test moves by hand.
struct ManualClock {
  Clock::time_point now = Clock::time_point(std::chrono::hours(1));
  // Captures `this`, so the clock object must stay in place and outlive the ByteProgress that uses
  // it.
  update::ByteProgress::Clock fn() {
    return [this] { return now; };
  }
};

TEST(ByteProgress, LetsOneEventThroughPer100Milliseconds) {
  ManualClock clock;
  std::vector<update::ProgressEvent> seen;
  update::ByteProgress progress([&](const update::ProgressEvent& e) { seen.push_back(e); }, 1000, clock.fn());
  const Clock::time_point t0 = clock.now;
  progress.start();
  progress.set_current("a.bin");

  struct Step {
    nanoseconds at;  // since start()
    std::int64_t delta;
    bool event;
  };
  const Step steps[] = {
      {milliseconds(0), 10, false},
      {milliseconds(99), 10, false},
      {nanoseconds(99'999'999), 10, false},
      {milliseconds(100), 10, true},
      {milliseconds(199), 10, false},  // 99 ms after the last event
      {milliseconds(200), 10, true},   // exactly 100 ms after it
      {milliseconds(500), -30, true},
  };
  std::size_t expected_events = 0;
  std::uint64_t done = 0;
  for (const auto& s : steps) {
    clock.now = t0 + s.at;
    progress.add(s.delta);
    // A negative delta wraps modulo 2^64 and the sum still comes out right: six times 10 makes 60,
    // and adding -30 leaves 30.
    done += static_cast<std::uint64_t>(s.delta);
    if (s.event) {
      ++expected_events;
      ASSERT_EQ(seen.size(), expected_events) << s.at.count();
      EXPECT_EQ(seen.back(), (update::ProgressEvent{done, 1000, update::percent_of(done, 1000), "a.bin", "downloading"}));
    }
    EXPECT_EQ(seen.size(), expected_events) << s.at.count();
  }
  EXPECT_EQ(progress.done(), 30u);
}

TEST(ByteProgress, TakesBytesBackWithWrappingArithmetic) {
  ManualClock clock;
  std::vector<update::ProgressEvent> seen;
  update::ByteProgress progress([&](const update::ProgressEvent& e) { seen.push_back(e); }, 100, clock.fn());
  progress.start();
  progress.add(-3);
  EXPECT_EQ(progress.done(), kMax - 2);
  clock.now += milliseconds(100);
  progress.add(3);
  EXPECT_EQ(progress.done(), 0u);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].done_bytes, 0u);
  EXPECT_EQ(seen[0].percent, 0);
}

TEST(ByteProgress, CountsEveryDeltaFromManyThreads) {
  std::atomic<int> events{0};
  update::ByteProgress progress([&](const update::ProgressEvent&) { ++events; }, 0);
  progress.start();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      // Each thread adds 5000 pairs of -1 and 3, a net 10000, so eight threads give 80000.
      for (int i = 0; i < 10000; ++i) progress.add(i % 2 ? 3 : -1);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(progress.done(), 8u * 5000u * 2u);
}

}  // namespace
