/*
 * Exercises the single-instance logic over real Unix sockets in scratch folders. The first start
 * binds the socket and becomes Primary; a later one sends its working folder and arguments there
 * and becomes Handed; one that can do neither runs Alone and logs a warning. Child processes
 * running as nobody check that starts of different users never mix in either direction. Hand-overs
 * arrive asynchronously, so tests wait on futures or a condition variable, and objects captured by
 * a callback are declared before the instance that calls it where the listener outlives the wait.
 */
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <array>
#include <barrier>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "shell/focus.h"
#include "log/log.h"
#include "shell/single_instance.h"
#include "support/fake_app.h"
#include "support/scoped_env.h"
#include "support/scratch_dir.h"

namespace {

using shell::SecondStart;
using shell::SingleInstance;

TEST(SingleInstance, SocketNameFromTheIdentifierInTheRuntimeFolder) {
  testkit::ScopedEnv env;
  env.set("XDG_RUNTIME_DIR", "/run/user/1000");
  // Dots and dashes of the identifier both become underscores, as the second example shows with
  // a-b.c turning into a_b_c.
  EXPECT_EQ(shell::single_instance_socket("com.quorvander.launcher"),
            std::filesystem::path("/run/user/1000/com_quorvander_launcher_si.sock"));
  EXPECT_EQ(shell::single_instance_socket("a-b.c"), std::filesystem::path("/run/user/1000/a_b_c_si.sock"));
}

// The working folder comes first, then two NUL bytes, then the arguments with a single NUL between
// them. Each case is encoded and decoded again.
TEST(SingleInstance, MessageFormat) {
  struct Case {
    SecondStart start;
    std::string bytes;
  };
  // Lengths are given because a string built from a bare literal would end at its first NUL. The
  // last case has an empty middle argument, which puts a second pair of NULs in the data, so
  // decoding must split at the first pair.
  const std::vector<Case> cases = {
      {{"/home/p", {"/bin/launcher"}}, std::string("/home/p\0\0/bin/launcher", 22)},
      {{"/home/p", {"/bin/launcher", "--x", "y z"}}, std::string("/home/p\0\0/bin/launcher\0--x\0y z", 30)},
      {{"", {"launcher"}}, std::string("\0\0launcher", 10)},
      {{"/w", {"l", "", "b"}}, std::string("/w\0\0l\0\0b", 8)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::encode_second_start(c.start), c.bytes);
    SecondStart back = shell::decode_second_start(c.bytes);
    EXPECT_EQ(back.cwd, c.start.cwd);
    EXPECT_EQ(back.args, c.start.args);
  }
}

// Catches one second start and hands it to the test through a future. The promise must be declared
// before the future made from it. The callback keeps a pointer to this object, so it has to stay
// in place while the listener can still call it, and a second call would throw.
struct Received {
  std::promise<SecondStart> promise;
  std::future<SecondStart> future = promise.get_future();
  SingleInstance::Callback callback() {
    return [this](SecondStart s) { promise.set_value(std::move(s)); };
  }
};

TEST(SingleInstance, SecondStartReachesTheFirstAndEnds) {
  testkit::ScratchDir dir;
  const auto socket = dir / "si.sock";
  Received received;
  auto first = SingleInstance::start(socket, {"/first", {"first"}}, received.callback());
  ASSERT_EQ(first->role(), SingleInstance::Role::Primary);
  EXPECT_TRUE(std::filesystem::is_socket(socket));

  // This start finds the listener and hands over, so its own callback must never run.
  auto second = SingleInstance::start(socket, {"/work dir", {"/opt/launcher", "-v"}}, [](SecondStart) {
    ADD_FAILURE() << "the second start must not listen";
  });
  EXPECT_EQ(second->role(), SingleInstance::Role::Handed);
  // The role of the second start does not prove delivery; the future does.
  ASSERT_EQ(received.future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  SecondStart got = received.future.get();
  EXPECT_EQ(got.cwd, "/work dir");
  EXPECT_EQ(got.args, (std::vector<std::string>{"/opt/launcher", "-v"}));

  // Ended before the first one on purpose, to show that a start that handed over leaves the
  // listener's socket file in place.
  second.reset();
  EXPECT_TRUE(std::filesystem::exists(socket)) << "only the listener removes the socket";
  first.reset();
  EXPECT_FALSE(std::filesystem::exists(socket));
}

// The descriptors of this process that hold the socket bound at `path`, found through the
// socket's inode in the kernel's table of Unix sockets.
std::vector<int> descriptors_listening_at(const std::filesystem::path& path) {
  std::string inode;
  std::istringstream table(testkit::read_file("/proc/net/unix"));
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string field; fields >> field;) f.push_back(field);
    // A row of the table has seven fields, with the path as an eighth for a named socket. Field 6,
    // counted from zero, is the inode.
    if (f.size() == 8 && f[7] == path.string()) inode = f[6];
  }
  std::vector<int> out;
  if (inode.empty()) return out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    // A descriptor may close while the folder is being read. With an error code the failed read
    // gives an empty path, which matches nothing, instead of throwing.
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path(), ec).string() == "socket:[" + inode + "]")
      out.push_back(std::stoi(entry.path().filename()));
  }
  return out;
}

// A double-click: two starts let go at the same moment, many times over. Each time exactly one
// listens and the other hands over to it.
TEST(SingleInstance, TwoStartsAtOnceEndWithOneListenerAndOneHandOver) {
  testkit::ScratchDir dir;
  for (int round = 0; round < 300; ++round) {
    // A fresh path for each round, so nothing left by an earlier round can decide the race.
    const auto socket = dir / ("r" + std::to_string(round) + ".sock");
    // Holds both threads until the second has arrived, so that the two starts overlap as closely
    // as possible.
    std::barrier go(2);
    std::array<std::unique_ptr<SingleInstance>, 2> starts;
    std::array<Received, 2> received;
    std::array<std::thread, 2> threads;
    // The index is captured by value because the loop changes it. Each thread writes its own slot,
    // and the joins below make the results visible to this thread.
    for (int i = 0; i < 2; ++i)
      threads[i] = std::thread([&, i] {
        go.arrive_and_wait();
        starts[i] = SingleInstance::start(socket, {"/", {"start " + std::to_string(i)}}, received[i].callback());
      });
    for (auto& t : threads) t.join();
    const auto role = [&](int i) { return starts[i]->role(); };
    // Adds two truth values, so neither 0 (nobody listens) nor 2 (both do) gets through.
    ASSERT_EQ((role(0) == SingleInstance::Role::Primary) + (role(1) == SingleInstance::Role::Primary), 1)
        << "round " << round;
    const int primary = role(0) == SingleInstance::Role::Primary ? 0 : 1;
    ASSERT_EQ(role(1 - primary), SingleInstance::Role::Handed) << "round " << round;
    ASSERT_EQ(received[primary].future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // The listener must receive the other start's arguments: if start 0 listens, it gets "start
    // 1".
    EXPECT_EQ(received[primary].future.get().args, std::vector<std::string>{"start " + std::to_string(1 - primary)});
  }
}

TEST(SingleInstance, ProgramsStartedLaterDoNotInheritTheListeningSocket) {
  testkit::ScratchDir dir;
  const auto socket = dir / "si.sock";
  auto first = SingleInstance::start(socket, {"/", {"first"}}, [](SecondStart) {});
  ASSERT_EQ(first->role(), SingleInstance::Role::Primary);
  const std::vector<int> held = descriptors_listening_at(socket);
  ASSERT_EQ(held.size(), 1u);
  // With this flag the kernel closes the descriptor on exec. Otherwise a game started by the
  // launcher would hold the listening socket open after the launcher had ended.
  EXPECT_NE(fcntl(held[0], F_GETFD) & FD_CLOEXEC, 0);
}

TEST(SingleInstance, StaleFilesAreReplaced) {
  testkit::ScratchDir dir;
  const auto socket = dir / "si.sock";
  // A socket that was bound and never unlinked, as a crashed launcher leaves it; and a plain file.
  auto leave_dead_socket = [&] {
    // Closing a bound socket does not remove its file, so the path stays behind with nobody to
    // answer a connection.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  };
  auto leave_plain_file = [&] { testkit::write_file(socket, "junk"); };
  // The two lambdas have different types; wrapping them in std::function lets one list hold both.
  for (auto leave : {std::function<void()>(leave_dead_socket), std::function<void()>(leave_plain_file)}) {
    leave();
    ASSERT_TRUE(std::filesystem::exists(socket));
    Received received;
    // Has to recognise the leftover as dead, replace it and listen there.
    auto first = SingleInstance::start(socket, {"/", {"a"}}, received.callback());
    ASSERT_EQ(first->role(), SingleInstance::Role::Primary);
    // Proves that the replacement really accepts hand-overs. Both instances end with the loop
    // body, before the next leftover is made.
    auto second = SingleInstance::start(socket, {"/", {"b"}}, [](SecondStart) {});
    EXPECT_EQ(second->role(), SingleInstance::Role::Handed);
    ASSERT_EQ(received.future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(received.future.get().args, std::vector<std::string>{"b"});
  }
}

sockaddr_un address_of(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Cuts a path that is too long for the fixed array and always ends it with a NUL.
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  return addr;
}

// A child process running as the user nobody (65534); killed and reaped at scope end. Only calls
// that are safe after fork belong in `body`; its result is the child's exit status.
class OtherUser {
 public:
  // The parent returns at once with the child's pid. The child never leaves this constructor, so
  // it cannot go on to run the test a second time.
  template <class Body>
  explicit OtherUser(Body body) : pid_(fork()) {
    if (pid_ != 0) return;
    // The order matters: once the user id is given up, the process may no longer change its
    // groups. Status 100 sets this failure apart from the results the bodies here return.
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
    // Ends without running exit handlers or flushing the stdio buffers copied from the parent.
    _exit(body());
  }
  ~OtherUser() {
    // Nothing to do after a failed fork or once the child has been reaped.
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    exit_status();
  }
  // Waits for the child to end, trying again when a signal interrupts the wait. Clearing pid_
  // keeps the destructor from signalling a number that the system may have given to another
  // process. A child ended by a signal gives -1.
  int exit_status() {
    int status = 0;
    while (pid_ > 0 && waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_;
};

// Collects warnings while it is in scope. Messages may be logged from the listener's thread, hence
// the lock. The observer points at this object, so the destructor unregisters it before the
// members go away.
struct Warnings {
  Warnings() {
    logging::set_observer([this](logging::Level level, std::string_view, std::string_view message) {
      std::lock_guard lock(mutex);
      if (level == logging::Level::Warn) lines.emplace_back(message);
    });
  }
  ~Warnings() { logging::set_observer({}); }
  std::vector<std::string> taken() {
    std::lock_guard lock(mutex);
    return lines;
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

// A folder that the user nobody may use too, as a shared runtime folder would be.
struct SharedFolder {
  // Mode 0777 lets the child, which runs as nobody, create or reach the socket here.
  SharedFolder() { std::filesystem::permissions(dir.path(), std::filesystem::perms(0777)); }
  testkit::ScratchDir dir;
  std::filesystem::path socket = dir / "si.sock";
  // Prepared before any fork, so the child can use it without building strings.
  sockaddr_un addr = address_of(socket);
};

TEST(SingleInstance, NoHandOverToAnotherUsersLauncher) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  SharedFolder shared;
  // Tells the parent when the child is listening; without it our start could come first and become
  // the listener itself.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  OtherUser other([&] {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&shared.addr), sizeof shared.addr) != 0 ||
        listen(fd, 8) != 0)
      return 1;
    // Opens the socket file to everyone, so the refusal cannot come from its file mode.
    chmod(shared.addr.sun_path, 0777);
    (void)!write(ready[1], "r", 1);
    // Keeps the listener alive until the destructor kills the child.
    for (;;) pause();
  });
  // With the parent's write end closed, a child that fails early makes the read return 0 instead
  // of blocking forever.
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the other user's listener did not start";
  close(ready[0]);

  Warnings warnings;
  auto start = SingleInstance::start(shared.socket, {"/", {"ours"}}, [](SecondStart) {});
  EXPECT_EQ(start->role(), SingleInstance::Role::Alone) << "handed over to another user's process";
  const auto lines = warnings.taken();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "failed to notify the running launcher: " + shared.socket.string() + " belongs to another user");
}

TEST(SingleInstance, NoHandOverFromAnotherUsersStart) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  SharedFolder shared;
  // These and the warnings are declared before the instance, so they outlive the listener that
  // uses them.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::vector<std::string>> received;
  Warnings warnings;
  auto first = SingleInstance::start(shared.socket, {"/", {"first"}}, [&](SecondStart s) {
    std::lock_guard lock(mutex);
    received.push_back(s.args);
    changed.notify_all();
  });
  ASSERT_EQ(first->role(), SingleInstance::Role::Primary);
  // Connecting needs write permission on the socket file, which nobody would otherwise lack or
  // have depending on the umask.
  ASSERT_EQ(chmod(shared.socket.c_str(), 0777), 0);
  // Encoded before the fork, because building strings allocates memory and does not belong in the
  // child.
  const std::string intrusion = shell::encode_second_start({"/", {"intruder"}});
  OtherUser other([&] {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&shared.addr), sizeof shared.addr) != 0) return 1;
    // The launcher may close on it before the whole start is written: reaching it is what counts.
    const ssize_t sent = send(fd, intrusion.data(), intrusion.size(), MSG_NOSIGNAL);
    // MSG_NOSIGNAL turns a closed connection into an error code here, where SIGPIPE would have
    // killed the child.
    if (sent != static_cast<ssize_t>(intrusion.size()) && errno != EPIPE && errno != ECONNRESET) return 2;
    close(fd);
    return 0;
  });
  ASSERT_EQ(other.exit_status(), 0) << "the other user could not reach the socket";

  // Ours is accepted after the intruder's, so by the time it arrives the intruder's was handled.
  auto second = SingleInstance::start(shared.socket, {"/", {"ours"}}, [](SecondStart) {});
  ASSERT_EQ(second->role(), SingleInstance::Role::Handed);
  std::unique_lock lock(mutex);
  // The predicate looks at what has already arrived, so a notification sent before the wait began
  // is not missed.
  ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] {
    return std::ranges::find(received, std::vector<std::string>{"ours"}) != received.end();
  }));
  // Comparing the whole list shows that the intruder's start was never passed to the callback.
  EXPECT_EQ(received, (std::vector<std::vector<std::string>>{{"ours"}}));
  lock.unlock();
  EXPECT_EQ(warnings.taken(), std::vector<std::string>{"ignored a second start of another user"});
}

TEST(SingleInstance, UnusableSocketPathRunsAlone) {
  testkit::ScratchDir dir;
  testkit::write_file(dir / "file", "x");
  std::vector<std::string> warnings;
  logging::set_observer([&](logging::Level level, std::string_view, std::string_view message) {
    if (level == logging::Level::Warn) warnings.emplace_back(message);
  });
  // The first path treats a plain file as a folder. The second has a 200-character name, more than
  // a Unix socket address can hold.
  for (const auto& path : {dir / "file" / "si.sock", dir / std::string(200, 'x')}) {
    auto instance = SingleInstance::start(path, {"/", {"a"}}, [](SecondStart) {});
    EXPECT_EQ(instance->role(), SingleInstance::Role::Alone) << path;
  }
  // The path argument may also be an error, whose text then ends up in the warning.
  auto no_folder = SingleInstance::start(support::fail("no runtime folder"), {"/", {"a"}}, [](SecondStart) {});
  EXPECT_EQ(no_folder->role(), SingleInstance::Role::Alone);
  // Unregistered before the local list goes out of scope, since the observer refers to it.
  logging::set_observer({});
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_TRUE(warnings[0].starts_with("failed to notify")) << warnings[0];
  EXPECT_EQ(warnings[2], "failed to notify the running launcher: no runtime folder");
}

TEST(FocusMainWindow, UnminimisesShowsAndFocuses) {
  struct Case {
    bool has_window;
    std::string focus_error;
    std::vector<std::string> ops;
    std::vector<std::string> lines;
  };
  // A focus error changes nothing about the three steps and just adds a warning. Without a window
  // the start is still logged, but nothing is shown.
  const std::vector<Case> cases = {
      {true, "", {"unminimize", "show", "set_focus"},
       {"INFO a second launcher was started; showing this one instead"}},
      {true, "no focus today", {"unminimize", "show", "set_focus"},
       {"INFO a second launcher was started; showing this one instead",
        "WARN could not focus the launcher window: no focus today"}},
      {false, "", {}, {"INFO a second launcher was started; showing this one instead"}},
  };
  for (const auto& c : cases) {
    testkit::FakeApp app;
    // Keeps the fake window alive after the app drops its own pointer, so its operations can still
    // be read.
    auto window = app.window;
    window->focus_error = c.focus_error;
    if (!c.has_window) app.window.reset();
    std::vector<std::string> lines;
    logging::set_observer([&](logging::Level level, std::string_view target, std::string_view message) {
      // Keeps the launcher's own lines and puts the level in front, so level and text are compared
      // together.
      if (target == "app_lib") lines.push_back(std::string(logging::level_name(level)) + " " + std::string(message));
    });
    shell::on_second_instance(app, {"/bin/launcher"}, "/home");
    logging::set_observer({});
    EXPECT_EQ(window->ops(), c.has_window ? c.ops : std::vector<std::string>{});
    EXPECT_EQ(lines, c.lines);
  }
}

}  // namespace
