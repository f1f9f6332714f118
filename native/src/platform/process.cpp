/*
 * Starts child programs through posix_spawn, tells whether a pid still runs and searches PATH.
 * spawn builds the file actions and the attributes, launches the program, then hands the pid to a
 * detached thread that waits for it. process_alive shares the child with that thread, so it has to
 * look at the child's state without consuming it. The posix_spawn family returns its error codes
 * directly instead of setting errno, and spawn passes on the first one it meets.
 */
#include "platform/process.h"
#include "platform/spawn_clean.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace platform {
namespace {

// Owns the spawn attribute objects so every exit path destroys them.
struct FileActions {
  posix_spawn_file_actions_t actions;
  int status;
  FileActions() : status(posix_spawn_file_actions_init(&actions)) {}
  ~FileActions() {
    if (status == 0) posix_spawn_file_actions_destroy(&actions);
  }
};

// The opens run in the child, straight onto descriptors 0, 1 and 2. The first action that cannot
// be added ends the setup with its error code.
int add_null_stdio(posix_spawn_file_actions_t& actions) {
  if (int e = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0)) return e;
  if (int e = posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0)) return e;
  return posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
}

// The child starts with no signal blocked and SIGPIPE at its default, whatever the calling
// thread had: worker threads run with every signal blocked, and a game started from one could
// otherwise not be stopped by SIGTERM or SIGINT.
struct Attributes {
  posix_spawnattr_t attr;
  int status;
  // Kept apart from status: a setter can fail after the init succeeded, and the object must then
  // still be destroyed.
  bool initialised;
  explicit Attributes(short flags) : status(posix_spawnattr_init(&attr)), initialised(status == 0) {
    if (status != 0) return;
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    if ((status = posix_spawnattr_setsigmask(&attr, &none)) != 0) return;
    if ((status = posix_spawnattr_setsigdefault(&attr, &defaults)) != 0) return;
    // The mask and the default set take effect only with their flags, which are added to those the
    // caller passed in.
    status = posix_spawnattr_setflags(&attr, static_cast<short>(flags | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
  }
  ~Attributes() {
    if (initialised) posix_spawnattr_destroy(&attr);
  }
};

// The detached thread holds its own copy of the pid and blocks until the child ends. A wait
// interrupted by a signal is simply repeated.
void reap_when_done(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

std::expected<pid_t, int> spawn(const SpawnRequest& request) {
  FileActions fa;
  if (fa.status != 0) return std::unexpected(fa.status);
  if (request.null_stdio) {
    if (int e = add_null_stdio(fa.actions)) return std::unexpected(e);
  }
  if (request.working_dir) {
    if (int e = posix_spawn_file_actions_addchdir_np(&fa.actions, request.working_dir->c_str()))
      return std::unexpected(e);
  }
  short flags = 0;
  // Comes after the stream actions because file actions run in the order they were added. It also
  // fills in flags, so the attributes can only be built afterwards.
  if (int e = close_all_but_stdio(fa.actions, flags)) return std::unexpected(e);
  Attributes attributes(flags);
  if (attributes.status != 0) return std::unexpected(attributes.status);
  std::vector<char*> argv;
  // argv needs writable, null-terminated strings. These local copies own the characters and must
  // stay unchanged until posix_spawn returns, since argv only points into them.
  std::string program = request.program.native();
  argv.push_back(program.data());
  std::vector<std::string> args = request.args;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  if (int e = posix_spawn(&pid, program.c_str(), &fa.actions, &attributes.attr, argv.data(), environ))
    return std::unexpected(e);
  reap_when_done(pid);
  return pid;
}

bool process_alive(pid_t pid) {
  // Zero and negative values address process groups in kill, not a single process.
  if (pid <= 0) return false;
  // Peek without reaping: the background reaper owns the child's exit status.
  siginfo_t info{};
  // With WNOHANG a child that still runs gives success and leaves si_pid at 0; an ended one puts
  // its pid there. The call fails for a process that is not our child or is already reaped, and
  // kill decides instead.
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
    return info.si_pid == 0;
  // Signal 0 delivers nothing and only checks that the process exists and may be signalled.
  if (kill(pid, 0) == 0) return true;
  return errno == EPERM;
}

std::optional<std::filesystem::path> find_on_path(std::string_view name) {
  // A name with a slash is a path already, so it is not searched for.
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  std::string search;
  if (const char* path = std::getenv("PATH")) {
    search = path;
  } else {
    std::size_t size = confstr(_CS_PATH, nullptr, 0);
    search.resize(size);
    if (size > 0) confstr(_CS_PATH, search.data(), size);
    // confstr counts the terminating null in its size; left in, it would become part of the last
    // folder's name.
    if (!search.empty() && search.back() == '\0') search.pop_back();
  }
  std::size_t start = 0;
  // The bound is inclusive so that a trailing empty entry is seen: "/bin:" has size 5, and the
  // second round starts at 5 and yields the empty entry. After the last entry, start becomes size
  // + 1 and the loop ends.
  while (start <= search.size()) {
    std::size_t end = search.find(':', start);
    if (end == std::string::npos) end = search.size();
    std::string folder = search.substr(start, end - start);
    if (folder.empty()) folder = ".";  // an empty entry is the working folder
    std::filesystem::path candidate = std::filesystem::path(folder) / name;
    struct stat st{};
    // stat follows symbolic links, so a link to an executable regular file matches, while a folder
    // of that name is passed over.
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace platform
