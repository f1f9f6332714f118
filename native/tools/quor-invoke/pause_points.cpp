// Test hook: QUOR_TEST_PAUSE_AT=POINT[:N] holds the process the Nth time (default the first) an
// install run reaches POINT, after creating the file named by QUOR_TEST_PAUSE_FILE, so a test
// can kill it right there, or let it go on with SIGUSR1. Lives only in this tool; the launcher
// never reads these variables.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "install/pause_points.h"

namespace {

std::string point_name;
long wanted_hit = 1;
std::atomic<long> hits{0};

sigset_t release_signal() {
  sigset_t release;
  sigemptyset(&release);
  sigaddset(&release, SIGUSR1);
  return release;
}

void hold(std::string_view point) {
  if (point != point_name) return;
  if (hits.fetch_add(1) + 1 != wanted_hit) return;
  if (const char* file = std::getenv("QUOR_TEST_PAUSE_FILE")) {
    int fd = ::open(file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      (void)!::write(fd, point.data(), point.size());
      ::close(fd);
    }
  }
  // SIGUSR1 is blocked in every thread (below), so it waits here until this thread takes it.
  const sigset_t release = release_signal();
  for (int taken = 0; sigwait(&release, &taken) != 0 || taken != SIGUSR1;) {
  }
}

struct Installer {
  Installer() {
    const char* at = std::getenv("QUOR_TEST_PAUSE_AT");
    if (!at || !*at) return;
    point_name = at;
    if (auto colon = point_name.find(':'); colon != std::string::npos) {
      wanted_hit = std::strtol(point_name.c_str() + colon + 1, nullptr, 10);
      point_name.resize(colon);
    }
    // Before any thread starts, so that every thread inherits the mask.
    const sigset_t release = release_signal();
    pthread_sigmask(SIG_BLOCK, &release, nullptr);
    install::set_pause_point_hook(&hold);
  }
} installer;

}  // namespace
