/*
 * Checks that run_on_sized_thread runs the work on a separate thread with the requested stack, and
 * reports a thread that cannot start.
 */
#include <pthread.h>

#include <gtest/gtest.h>

#include "shell/config_thread.h"

namespace {

// Asks the running thread for its actual attributes, which must be destroyed after use.
std::size_t current_stack_size() {
  pthread_attr_t attr;
  pthread_getattr_np(pthread_self(), &attr);
  std::size_t size = 0;
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  return size;
}

TEST(ConfigThread, RunsTheWorkOnAThreadWithTheRequestedStack) {
  std::size_t seen = 0;
  pthread_t worker{};
  auto ran = shell::run_on_sized_thread(shell::kConfigStackBytes, [&] {
    seen = current_stack_size();
    worker = pthread_self();
  });
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(shell::kConfigStackBytes, 8388608u);
  EXPECT_GE(seen, shell::kConfigStackBytes);
  // An upper bound too, so a generous system default cannot pass for the requested 8 MiB.
  EXPECT_LT(seen, 2 * shell::kConfigStackBytes);
  EXPECT_FALSE(pthread_equal(worker, pthread_self()));
  // A different request shows in the thread: the size is really the one asked for.
  shell::run_on_sized_thread(3 * shell::kConfigStackBytes, [&] { seen = current_stack_size(); });
  EXPECT_GE(seen, 3 * shell::kConfigStackBytes);
}

TEST(ConfigThread, AThreadThatCannotStartIsAnErrorAndTheWorkDoesNotRun) {
  bool ran = false;
  // 2^60 bytes is more address space than a process can get.
  auto result = shell::run_on_sized_thread(std::size_t(1) << 60, [&] { ran = true; });
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().empty());
  EXPECT_FALSE(ran);
}

}  // namespace
