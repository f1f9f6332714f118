/*
 * Starts real programs and reads /proc to check how they are launched, watched and reaped, which
 * signals and descriptors they begin with, and how tools are found on PATH. Children such as
 * `sleep 30` only have to live long enough to be inspected and are then killed. States that come
 * about in their own time are polled with wait_until. ParentDescriptors opens a socket and a file
 * in the launcher that must not turn up in a child.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "platform/process_query.h"
#include "support/file_tree.h"
#include "support/scoped_env.h"
#include "support/scratch_dir.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// Whether the process table still has an entry for pid (running or a zombie).
bool has_entry(pid_t pid) { return std::filesystem::exists("/proc/" + std::to_string(pid)); }

// The condition is tried before the clock is looked at, so one that already holds returns at once.
// Running out of time only returns false; the caller turns that into a failure.
bool wait_until(auto condition, std::chrono::seconds limit = 20s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST(ProcessAlive, TellsRunningFromEnded) {
  EXPECT_TRUE(platform::process_alive(getpid()));
  // Not ours: alive whether kill answers success (as root) or EPERM.
  EXPECT_TRUE(platform::process_alive(1));
  EXPECT_FALSE(platform::process_alive(INT_MAX)) << "no such process";
  // To kill, 0 means the caller's own process group, so passing it on would find a living process.
  EXPECT_FALSE(platform::process_alive(0));
}

TEST(ProcessAlive, AnEndedChildCountsAsEndedBeforeItIsReaped) {
  pid_t pid = 0;
  char sh[] = "/bin/sh", dash_c[] = "-c", script[] = "exit 3";
  char* argv[] = {sh, dash_c, script, nullptr};
  // Spawned directly, because children of platform::spawn are reaped without the test's help and
  // this zombie has to last.
  ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ), 0);
  siginfo_t info{};
  // WNOWAIT waits for the end but leaves the child unreaped. Its pid still exists then, so finding
  // the pid is not enough to call it alive, and the waitpid below can still collect the exit
  // status.
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0) << "now a zombie";
  EXPECT_FALSE(platform::process_alive(pid));
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid) << "the test still owns the exit status";
  EXPECT_EQ(WEXITSTATUS(status), 3);
}

TEST(Spawn, ChildrenAreReapedWithoutTheCallerWaiting) {
  auto pid = platform::spawn({.program = "/bin/sh", .args = {"-c", "exit 0"}, .working_dir = {}, .null_stdio = true});
  ASSERT_TRUE(pid.has_value());
  // Looks for the table entry, because process_alive already answers false for a zombie and could
  // not show that the child was reaped.
  EXPECT_TRUE(wait_until([&] { return !has_entry(*pid); })) << "no zombie is left";
  EXPECT_FALSE(platform::process_alive(*pid));
}

TEST(Spawn, LiveChildIsAliveUntilKilled) {
  auto pid = platform::spawn({.program = "/bin/sleep", .args = {"30"}, .working_dir = {}, .null_stdio = true});
  ASSERT_TRUE(pid.has_value());
  EXPECT_TRUE(platform::process_alive(*pid));
  kill(*pid, SIGKILL);
  // The signal takes effect in its own time, so the end is polled for.
  EXPECT_TRUE(wait_until([&] { return !platform::process_alive(*pid); }));
}

TEST(Spawn, ReportsTheErrnoOfAProgramThatCannotStart) {
  testkit::ScratchDir dir;
  auto missing = platform::spawn({.program = dir / "absent", .args = {}, .working_dir = {}, .null_stdio = true});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), ENOENT);
  auto folder = platform::spawn({.program = dir.path(), .args = {}, .working_dir = {}, .null_stdio = true});
  ASSERT_FALSE(folder.has_value());
  // The path exists but a folder cannot be executed, so here the error comes from the attempt to
  // run it, not from a missing name.
  EXPECT_EQ(folder.error(), EACCES);
}

// One hexadecimal mask line ("SigBlk", "SigIgn", ...) of a process's status.
std::uint64_t signal_mask(const std::string& status, const std::string& name) {
  auto at = status.find(name + ":\t");
  // A missing line gives all ones, so the checks for zero fail instead of passing on a status that
  // could not be read.
  if (at == std::string::npos) return ~0ull;
  // The 2 skips the colon and the tab; the mask itself is 16 hexadecimal digits.
  return std::stoull(status.substr(at + name.size() + 2, 16), nullptr, 16);
}

TEST(Spawn, ChildStartsWithNoBlockedSignalsAndDefaultSigpipe) {
  // An ignored signal stays ignored across exec, and so does the blocked mask, so the child would
  // begin with both unless spawn resets them.
  struct sigaction ignore{}, previous{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &previous), 0);
  // Started from a thread that blocks everything, as the worker threads do.
  std::expected<pid_t, int> pid;
  std::thread([&] {
    // Blocking in a thread of its own leaves the test thread's mask alone. The join makes sure the
    // spawn is over before SIGPIPE gets its earlier handling back.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    pid = platform::spawn({.program = "/bin/sleep", .args = {"30"}, .working_dir = {}, .null_stdio = true});
  }).join();
  sigaction(SIGPIPE, &previous, nullptr);
  ASSERT_TRUE(pid.has_value());
  // sleep leaves its mask and dispositions as it found them.
  std::string status;
  // Until the new program has replaced the launcher's image, the status may still carry the
  // launcher's name, so the masks are taken only from a status that names sleep.
  ASSERT_TRUE(wait_until([&] {
    status = testkit::read_file("/proc/" + std::to_string(*pid) + "/status");
    return status.find("Name:\tsleep") != std::string::npos;
  }));
  kill(*pid, SIGKILL);
  EXPECT_EQ(signal_mask(status, "SigBlk"), 0u) << status;
  // Signal n has bit n - 1: SIGPIPE is 13, so this tests bit 12, or 0x1000.
  EXPECT_EQ(signal_mask(status, "SigIgn") & (1ull << (SIGPIPE - 1)), 0u) << status;
}

// Gives an empty string when the link cannot be read, for instance because the descriptor was
// closed after it was listed.
std::string link_of(const std::filesystem::path& fd_entry) {
  std::error_code ec;
  auto target = std::filesystem::read_symlink(fd_entry, ec);
  return ec ? "" : target.string();
}

// What each descriptor of a process refers to, as /proc shows it ("/dev/null", "socket:[123]").
std::map<int, std::string> descriptors_of(const std::string& pid) {
  // A process that cannot be listed gives an empty map; the check for descriptors 0 to 2 then
  // fails, so it does not pass as a child with nothing open.
  std::map<int, std::string> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + pid + "/fd", ec))
    out[std::stoi(entry.path().filename())] = link_of(entry.path());
  return out;
}

// What a launcher has open while it starts programs: a listening socket and a file opened without
// close-on-exec, as libraries leave them.
class ParentDescriptors {
 public:
  ParentDescriptors() {
    socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path is a short fixed array, and snprintf cuts a longer path off instead of writing past
    // its end.
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", (dir_ / "listening.sock").c_str());
    EXPECT_EQ(bind(socket_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(listen(socket_, 4), 0);
    file_ = ::open((dir_ / "launcher.log").c_str(), O_WRONLY | O_CREAT, 0600);
    EXPECT_GE(file_, 0);
    // The tests rest on this: with close-on-exec set, the file would vanish from the child
    // whatever spawn did.
    EXPECT_EQ(fcntl(file_, F_GETFD) & FD_CLOEXEC, 0);
    // Beyond the standard streams, and not merely another name of one of them.
    std::vector<std::string> streams{"/dev/null"};
    for (const auto& [fd, target] : descriptors_of("self")) {
      // The map is walked in ascending order, so 0, 1 and 2 are all in `streams` before any higher
      // descriptor is compared with them. What a standard stream also refers to is left out,
      // because a child may rightly hold it.
      if (fd <= 2) streams.push_back(target);
      else if (std::ranges::count(streams, target) == 0) targets_.push_back(target);
    }
  }
  ~ParentDescriptors() {
    close(socket_);
    close(file_);
  }
  // The text contains the socket's inode number, so the same socket is recognised in a child under
  // any descriptor number.
  std::string socket_target() const { return link_of("/proc/self/fd/" + std::to_string(socket_)); }
  std::string file_target() const { return (dir_ / "launcher.log").string(); }
  // What this process has open beyond the standard streams.
  const std::vector<std::string>& targets() const { return targets_; }

 private:
  // Members are destroyed after the destructor's body, so the folder is still there while the
  // descriptors are being closed.
  testkit::ScratchDir dir_;
  int socket_ = -1;
  int file_ = -1;
  std::vector<std::string> targets_;
};

TEST(Spawn, ChildrenInheritOnlyTheStandardStreams) {
  ParentDescriptors parent;
  ASSERT_TRUE(parent.socket_target().starts_with("socket:[")) << parent.socket_target();
  for (bool null_stdio : {true, false}) {
    SCOPED_TRACE(null_stdio ? "standard streams on the null device" : "standard streams inherited");
    auto pid = platform::spawn({.program = "/bin/sleep", .args = {"30"}, .working_dir = {}, .null_stdio = null_stdio});
    ASSERT_TRUE(pid.has_value());
    // Read as soon as spawn returns, without polling: by then the child must already have its
    // final descriptors.
    const auto child = descriptors_of(std::to_string(*pid));
    // Killed before the first assertion, so a failing check does not leave it sleeping for 30
    // seconds.
    kill(*pid, SIGKILL);
    for (int fd : {0, 1, 2}) {
      ASSERT_TRUE(child.contains(fd)) << fd;
      EXPECT_EQ(child.at(fd), null_stdio ? "/dev/null" : link_of("/proc/self/fd/" + std::to_string(fd))) << fd;
    }
    for (const auto& [fd, target] : child) {
      EXPECT_NE(target, parent.socket_target()) << "the child holds the launcher's listening socket as " << fd;
      EXPECT_NE(target, parent.file_target()) << "the child holds the launcher's file as " << fd;
      // A higher descriptor is not wrong in itself; it fails only when it refers to something the
      // launcher has open.
      if (fd > 2) {
        EXPECT_EQ(std::ranges::count(parent.targets(), target), 0) << fd << " -> " << target;
      }
    }
  }
}

TEST(RunForOutput, ToolsInheritOnlyTheStandardStreams) {
  ParentDescriptors parent;
  // $$ is the shell's own pid, so readlink, a separate process, still reads the shell's
  // descriptors and not its own.
  auto listing = platform::run_for_output("sh", {"-c", "for f in /proc/$$/fd/*; do readlink \"$f\"; done"});
  ASSERT_TRUE(listing.has_value());
  std::vector<std::string> targets;
  std::istringstream lines(*listing);
  for (std::string line; std::getline(lines, line);) targets.push_back(line);
  // Standard output is what the caller captures, so only the other two streams are on the null
  // device.
  EXPECT_EQ(std::ranges::count(targets, "/dev/null"), 2) << *listing << "standard input and error";
  for (const std::string& theirs : parent.targets()) EXPECT_EQ(std::ranges::count(targets, theirs), 0) << theirs;
  EXPECT_EQ(std::ranges::count(targets, parent.socket_target()), 0) << *listing;
  EXPECT_EQ(std::ranges::count(targets, parent.file_target()), 0) << *listing;
}

TEST(FindOnPath, TakesTheFirstExecutableFileInPathOrder) {
  testkit::ScratchDir dir;
  testkit::put_file(dir / "first/tool", "", std::filesystem::perms::owner_read);  // not executable
  std::filesystem::create_directories(dir / "second/tool");                          // a folder
  testkit::put_file(dir / "third/tool", "#!/bin/sh\n", std::filesystem::perms::owner_all);
  testkit::put_file(dir / "fourth/tool", "#!/bin/sh\n", std::filesystem::perms::owner_all);
  // The two unusable entries come before the two good ones, so the search has to pass over both,
  // and the fourth folder shows that it then stops at the first match.
  std::string path = (dir / "first").string() + ":" + (dir / "second").string() + ":" + (dir / "third").string() +
                     ":" + (dir / "fourth").string();
  testkit::ScopedEnv env;
  env.set("PATH", std::string(path.c_str()));
  EXPECT_EQ(platform::find_on_path("tool"), dir / "third/tool");
  EXPECT_EQ(platform::find_on_path("absent"), std::nullopt);
  EXPECT_EQ(platform::find_on_path("third/tool"), std::nullopt) << "names only, no paths";
  // Joined to a PATH entry, an empty name would refer to the folder itself.
  EXPECT_EQ(platform::find_on_path(""), std::nullopt);
}

}  // namespace
