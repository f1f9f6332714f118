#include "support/held_invoke.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "support/scratch_dir.h"

extern char** environ;

namespace testkit {

bool kill_at(const std::string& command, const std::string& point) {
  // The tool writes the point's name into the pause file before it holds: a FIFO here, so that
  // the wait is for that write (or for the process's end), never a poll of the clock.
  ScratchDir scratch;
  const std::string pause_file = (scratch / "paused").string();
  if (::mkfifo(pause_file.c_str(), 0600) != 0) return false;
  const int fifo = ::open(pause_file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fifo < 0) return false;

  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  env_text.push_back("QUOR_TEST_PAUSE_AT=" + point);
  env_text.push_back("QUOR_TEST_PAUSE_FILE=" + pause_file);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = std::string(QUOR_BIN_DIR) + "/quor-invoke", name = command;
  char* argv[] = {program.data(), name.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ::close(fifo);
    return false;
  }
  const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  pollfd waits[] = {{fifo, POLLIN, 0}, {process, POLLIN, 0}};
  bool reached = false;
  while (::poll(waits, process >= 0 ? 2 : 1, 120'000) > 0) {
    if (waits[0].revents) {  // the tool opened the file: it is at the point
      reached = true;
      break;
    }
    if (waits[1].revents) break;  // it ended before the point
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  if (process >= 0) ::close(process);
  ::close(fifo);
  return reached;
}

}  // namespace testkit
