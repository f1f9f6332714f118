/*
 * Starts, watches and ends child processes, and uses those helpers to bring up an X server with a
 * window manager. spawn() hands out a pid that wait_exit() polls and stop() signals; a failed
 * start is -1, which stop() ignores. output_of() goes through a shell instead and blocks until the
 * command's output ends. The VirtualDisplay constructor first learns the display number from Xvfb,
 * because openbox and the xprop polling both need it.
 */
#include "display.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/scratch_dir.h"

extern char** environ;

namespace guitest {

pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            const std::string& log) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> pairs;
  for (const auto& [k, v] : env) pairs.push_back(k + "=" + v);
  std::vector<char*> envp;
  // Pointers are taken only once pairs is complete, since a later push_back could move its strings
  // and leave envp dangling.
  for (auto& p : pairs) envp.push_back(p.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard output and error are opened separately, so append mode keeps one from overwriting the
  // other in the same log.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (true) {
    int status = 0;
    pid_t got = waitpid(pid, &status, WNOHANG);
    // A death by signal maps to 128 plus its number, as in a shell: SIGTERM, 15, gives 143.
    if (got == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (got < 0) return -1;  // not our child (any more)
    if (std::chrono::steady_clock::now() > until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void stop(pid_t pid) {
  // kill() with 0 or -1 would signal a whole group or nearly every process, so a failed start must
  // end here.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (!wait_exit(pid, std::chrono::seconds(10))) {
    kill(pid, SIGKILL);
    wait_exit(pid, std::chrono::seconds(10));
  }
}

std::map<pid_t, std::string> children_of(pid_t parent) {
  std::map<pid_t, std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = testkit::read_file(entry.path() / "stat");
    // The program name in parentheses may itself hold spaces or ')', so fields are read after the
    // last one: "7 (a) b) S 42" yields parent 42.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %*c %d", &ppid) != 1 || ppid != parent) continue;
    std::string cmdline = testkit::read_file(entry.path() / "cmdline");
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    out[std::stoi(name)] = cmdline;
  }
  return out;
}

std::string output_of(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  std::array<char, 4096> buf;
  while (std::size_t n = fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
  pclose(p);
  return out;
}

VirtualDisplay::VirtualDisplay() {
  // Xvfb picks a free display number itself and writes it to the pipe.
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp", nullptr};
  if (posix_spawnp(&xvfb_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
    std::fprintf(stderr, "cannot start Xvfb\n");
    std::abort();
  }
  posix_spawn_file_actions_destroy(&actions);
  // With this copy of the write end closed, the read loop meets end of file if Xvfb exits without
  // writing; otherwise it would block forever.
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) {
    std::fprintf(stderr, "Xvfb gave no display number\n");
    std::abort();
  }
  name_ = ":" + number;
  std::map<std::string, std::string> env = {{"DISPLAY", name_}, {"PATH", std::getenv("PATH")}};
  if (const char* home = std::getenv("HOME")) env["HOME"] = home;
  wm_ = spawn({"openbox", "--sm-disable"}, env);
  // The window manager is up once it owns the screen's manager selection.
  for (int i = 0; i < 200; ++i) {
    if (output_of("DISPLAY=" + name_ + " xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") !=
        std::string::npos)
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::fprintf(stderr, "openbox did not start\n");
}

VirtualDisplay::~VirtualDisplay() {
  // openbox is a client of Xvfb, so it goes first, while its display still exists.
  stop(wm_);
  stop(xvfb_);
}

}  // namespace guitest
