/*
 * Checks that the usable CPU count and the hash worker count both follow the affinity set of the
 * calling process. A forked child narrows its own set, takes the two numbers and sends them back
 * through a pipe as raw bytes; the parent compares both with the size it asked for.
 */
#include "platform/cpus.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "install/parallel_hash.h"

namespace {

struct Counts {
  std::size_t cpus = 0;
  std::size_t workers = 0;
};

// What the process sees when it may run on only `allowed` of its CPUs: measured in a child, so
// that this test's own threads keep the machine.
Counts counts_under(std::size_t allowed) {
  cpu_set_t mine;
  CPU_ZERO(&mine);
  EXPECT_EQ(::sched_getaffinity(0, sizeof mine, &mine), 0);
  cpu_set_t narrowed;
  CPU_ZERO(&narrowed);
  // Picks from the CPUs this process really has, not from 0 upwards: with {2, 3, 5} and `allowed`
  // 2 the child gets {2, 3}.
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < static_cast<int>(allowed); ++cpu)
    if (CPU_ISSET(cpu, &mine)) {
      CPU_SET(cpu, &narrowed);
      ++taken;
    }
  int pipe_fds[2];
  EXPECT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    Counts c;
    // If narrowing fails, both counts stay 0, a value no case expects, so the parent sees a
    // mismatch.
    if (::sched_setaffinity(0, sizeof narrowed, &narrowed) == 0) {
      c.cpus = platform::usable_cpus();
      c.workers = install::hash_limits().workers;
    }
    (void)!::write(pipe_fds[1], &c, sizeof c);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  Counts c;
  EXPECT_EQ(::read(pipe_fds[0], &c, sizeof c), static_cast<ssize_t>(sizeof c));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return c;
}

TEST(UsableCpus, FollowTheAffinitySetNotTheMachine) {
  const std::size_t machine = platform::usable_cpus();
  ASSERT_GE(machine, 1u);
  for (std::size_t allowed : std::vector<std::size_t>{1, 2, machine}) {
    if (allowed > machine) continue;
    SCOPED_TRACE(allowed);
    const Counts c = counts_under(allowed);
    EXPECT_EQ(c.cpus, allowed);
    EXPECT_EQ(c.workers, allowed);
  }
}

}  // namespace
