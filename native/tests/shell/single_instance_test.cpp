#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "shell/focus.h"
#include "log/log.h"
#include "shell/single_instance.h"
#include "support/fake_app.h"
#include "support/scratch_dir.h"

namespace {

using shell::SecondStart;
using shell::SingleInstance;

TEST(SingleInstance, SocketNameFromTheIdentifier) {
  EXPECT_EQ(shell::single_instance_socket("com.quorvander.launcher"), "/tmp/com_quorvander_launcher_si.sock");
  EXPECT_EQ(shell::single_instance_socket("a-b.c"), "/tmp/a_b_c_si.sock");
}

TEST(SingleInstance, MessageFormat) {
  struct Case {
    SecondStart start;
    std::string bytes;
  };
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

  auto second = SingleInstance::start(socket, {"/work dir", {"/opt/launcher", "-v"}}, [](SecondStart) {
    ADD_FAILURE() << "the second start must not listen";
  });
  EXPECT_EQ(second->role(), SingleInstance::Role::Handed);
  ASSERT_EQ(received.future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  SecondStart got = received.future.get();
  EXPECT_EQ(got.cwd, "/work dir");
  EXPECT_EQ(got.args, (std::vector<std::string>{"/opt/launcher", "-v"}));

  second.reset();
  EXPECT_TRUE(std::filesystem::exists(socket)) << "only the listener removes the socket";
  first.reset();
  EXPECT_FALSE(std::filesystem::exists(socket));
}

TEST(SingleInstance, StaleFilesAreReplaced) {
  testkit::ScratchDir dir;
  const auto socket = dir / "si.sock";
  // A socket that was bound and never unlinked, as a crashed launcher leaves it; and a plain file.
  auto leave_dead_socket = [&] {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  };
  auto leave_plain_file = [&] { testkit::write_file(socket, "junk"); };
  for (auto leave : {std::function<void()>(leave_dead_socket), std::function<void()>(leave_plain_file)}) {
    leave();
    ASSERT_TRUE(std::filesystem::exists(socket));
    Received received;
    auto first = SingleInstance::start(socket, {"/", {"a"}}, received.callback());
    ASSERT_EQ(first->role(), SingleInstance::Role::Primary);
    auto second = SingleInstance::start(socket, {"/", {"b"}}, [](SecondStart) {});
    EXPECT_EQ(second->role(), SingleInstance::Role::Handed);
    ASSERT_EQ(received.future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(received.future.get().args, std::vector<std::string>{"b"});
  }
}

TEST(SingleInstance, UnusableSocketPathRunsAlone) {
  testkit::ScratchDir dir;
  testkit::write_file(dir / "file", "x");
  std::vector<std::string> warnings;
  logging::set_observer([&](logging::Level level, std::string_view, std::string_view message) {
    if (level == logging::Level::Warn) warnings.emplace_back(message);
  });
  for (const auto& path : {dir / "file" / "si.sock", dir / std::string(200, 'x')}) {
    auto instance = SingleInstance::start(path, {"/", {"a"}}, [](SecondStart) {});
    EXPECT_EQ(instance->role(), SingleInstance::Role::Alone) << path;
  }
  logging::set_observer({});
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_TRUE(warnings[0].starts_with("failed to notify")) << warnings[0];
}

TEST(FocusMainWindow, UnminimisesShowsAndFocuses) {
  struct Case {
    bool has_window;
    std::string focus_error;
    std::vector<std::string> ops;
    std::vector<std::string> lines;
  };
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
    auto window = app.window;
    window->focus_error = c.focus_error;
    if (!c.has_window) app.window.reset();
    std::vector<std::string> lines;
    logging::set_observer([&](logging::Level level, std::string_view target, std::string_view message) {
      if (target == "app_lib") lines.push_back(std::string(logging::level_name(level)) + " " + std::string(message));
    });
    shell::on_second_instance(app, {"/bin/launcher"}, "/home");
    logging::set_observer({});
    EXPECT_EQ(window->ops(), c.has_window ? c.ops : std::vector<std::string>{});
    EXPECT_EQ(lines, c.lines);
  }
}

}  // namespace
