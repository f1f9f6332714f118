/*
 * Runs a tool and captures what it prints, and finds the executable behind a pid. run_for_output
 * connects the child's standard output to a pipe, reads until the pipe ends and only then waits
 * for the child, so it blocks for the tool's whole run. process_executable uses it for ps on Apple
 * systems and reads a /proc link elsewhere.
 */
#include "platform/process_query.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/spawn_clean.h"
#include "platform/text.h"
#include "support/unicode.h"

extern char** environ;

namespace platform {

std::optional<std::string> run_for_output(const std::string& program, const std::vector<std::string>& args) {
  int out[2];
  // Close-on-exec keeps both pipe ends out of programs started elsewhere in the process; the copy
  // dup2 makes on the child's standard output does not carry the flag.
  if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  short flags = 0;
  // Added after the dup2, which needs out[1] still open in the child.
  const int cleaned = close_all_but_stdio(actions, flags);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, flags);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t child = 0;
  const int spawned =
      cleaned != 0 ? cleaned : posix_spawnp(&child, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent's write end has to go: while it is open, the read loop below would never see the
  // end of the output.
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return std::nullopt;
  }

  std::string output;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(out[0]);
  int status = 0;
  // Reaps the child. Waiting before the pipe is drained could hang, because a child blocked on a
  // full pipe does not exit.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return output;
}

std::optional<std::string> process_executable(pid_t pid) {
#if defined(__APPLE__)
  auto output = run_for_output("ps", {"-p", std::to_string(pid), "-o", "comm="});
  if (!output) return std::nullopt;
  std::string text(support::trim_white_space(lossy_utf8(*output)));
  if (text.empty()) return std::nullopt;
  return text;
#else
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  std::string target(4096, '\0');
  const ssize_t n = readlink(link.c_str(), target.data(), target.size());
  // readlink cuts a long target without saying so, so a result that fills all 4096 bytes may be
  // incomplete and is rejected; 4095 bytes still pass.
  if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return std::nullopt;
  target.resize(static_cast<std::size_t>(n));
  // The kernel's answer is the exact path, bytes and all.
  return target;
#endif
}

}  // namespace platform
