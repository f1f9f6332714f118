/*
 * Starts a program with the argument 300, five minutes for sleep, and kills and reaps it in
 * stop(), which the destructor calls too.
 */
#include "support/sleeping_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>

extern char** environ;

namespace testkit {

SleepingProcess::SleepingProcess(const std::filesystem::path& program, bool copy_sleep) {
  if (copy_sleep) {
    std::filesystem::create_directories(program.parent_path());
    std::filesystem::copy_file("/bin/sleep", program, std::filesystem::copy_options::overwrite_existing);
  }
  std::string path = program.string();
  std::string seconds = "300";
  char* argv[] = {path.data(), seconds.data(), nullptr};
  // posix_spawn returns its error instead of setting errno. Resetting pid_ makes stop() do nothing
  // after a failed start.
  if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = 0;
}

SleepingProcess::~SleepingProcess() { stop(); }

void SleepingProcess::stop() {
  // kill() with pid 0 would signal the test's own process group.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = 0;
}

}  // namespace testkit
