// One writer of an install root at a time: a run held in the middle of its work keeps a second
// run out with a clear text, and an update check or PLAY waits for it and acts on what it left.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "install/root_lock.h"
#include "platform/file_lock.h"
#include "support/install_fixture.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testkit::InstallFixture;

const std::string kInvoke = std::string(QUOR_BIN_DIR) + "/quor-invoke";

// quor-invoke COMMAND with its standard output on a pipe, read line by line as it comes.
class Child {
 public:
  explicit Child(const std::string& command, std::vector<std::string> extra_env = {}, std::string args = "{}") {
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    for (auto& e : extra_env) env_text.push_back(std::move(e));
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = kInvoke, name = command;
    char* argv[] = {program.data(), name.data(), args.data(), nullptr};
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = ::fdopen(out[0], "r");
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_) std::fclose(out_);
  }

  // Reads lines until one contains `text` (true) or the output ends (false).
  bool wait_for_line(const std::string& text) {
    for (std::string line; read_line(line);)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  void signal(int sig) { ::kill(pid_, sig); }
  // The exit status and the last line of output (the answer).
  std::pair<int, std::string> finish() {
    std::string answer;
    for (std::string line; read_line(line);) answer = line;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, answer};
  }

 private:
  bool read_line(std::string& line) {
    line.clear();
    if (!out_) return false;
    for (int c; (c = std::fgetc(out_)) != EOF;) {
      if (c == '\n') return true;
      line.push_back(static_cast<char>(c));
    }
    return !line.empty();
  }
  pid_t pid_ = 0;
  std::FILE* out_ = nullptr;
};

// An install of release 2 over release 1, held where it has begun fetching (the root locked).
struct HeldRun {
  explicit HeldRun(InstallFixture& f) : paused(f.scratch / "paused") {
    ::mkfifo(paused.c_str(), 0600);
    run.emplace("install_update", std::vector<std::string>{"QUOR_TEST_PAUSE_AT=download",
                                                           "QUOR_TEST_PAUSE_FILE=" + paused.string()});
    // Opening the FIFO returns once the held run opens it to say where it stopped.
    held = testkit::read_file(paused) == "download";
  }
  fs::path paused;
  std::optional<Child> run;
  bool held = false;
};

// Each release's game ends at once, so PLAY of a release not yet proven good rolls it back.
testkit::ReleaseSpec release(int v) {
  testkit::ReleaseSpec spec = testkit::numbered_release(v);
  spec.tree_files[0].bytes = "#!/bin/sh\nexit 3\n# " + spec.game_version + "\n";
  return spec;
}

class RootLock : public ::testing::Test {
 protected:
  void SetUp() override {
    f.publish(release(1));
    Child first("install_update");
    ASSERT_EQ(first.finish().first, 0);
    f.publish(release(2));
  }
  InstallFixture f;
};

TEST_F(RootLock, ASecondRunFailsWithAClearTextWhileTheFirstGoesOn) {
  HeldRun held(f);
  ASSERT_TRUE(held.held);
  for (const char* command : {"install_update", "repair_install"}) {
    auto [status, answer] = Child(command).finish();
    EXPECT_EQ(status, 1) << command;
    EXPECT_THAT(answer, ::testing::HasSubstr("another install, repair, update check or roll-back is changing the "
                                             "game files in " + f.root().string()))
        << command;
  }
  held.run->signal(SIGUSR1);
  auto [status, answer] = held.run->finish();
  EXPECT_EQ(status, 0);
  EXPECT_THAT(answer, ::testing::StartsWith(R"({"cancelled":false,"version":"2.0.0")"));
  EXPECT_EQ(InstallFixture::files_under(f.live_tree(release(2))), testkit::expected_files(release(2).tree_files));
}

TEST_F(RootLock, ACheckWaitsForTheRunAndAnswersFromWhatItLeft) {
  HeldRun held(f);
  ASSERT_TRUE(held.held);
  Child check("check_for_update");
  ASSERT_TRUE(check.wait_for_line("waiting for another task to finish changing the game files in " +
                                  f.root().string()));
  held.run->signal(SIGUSR1);
  EXPECT_EQ(held.run->finish().first, 0);
  auto [status, answer] = check.finish();
  EXPECT_EQ(status, 0);
  EXPECT_THAT(answer, ::testing::HasSubstr(R"("state":"ready")"));
  EXPECT_THAT(answer, ::testing::HasSubstr("Quorvander 2.0.0 is up to date."));
}

// PLAY waits for the run before it looks at the install, so it starts the release the run
// completed, and its roll-back of that release comes after the run too.
TEST_F(RootLock, PlayWaitsForTheRunAndRollsBackWhatItInstalled) {
  HeldRun held(f);
  ASSERT_TRUE(held.held);
  Child play("launch_and_watch", {}, R"({"args":[]})");
  ASSERT_TRUE(play.wait_for_line("waiting for another task to finish changing the game files in " +
                                 f.root().string()));
  held.run->signal(SIGUSR1);
  EXPECT_EQ(held.run->finish().first, 0);
  auto [status, answer] = play.finish();
  EXPECT_EQ(status, 0);
  EXPECT_THAT(answer, ::testing::HasSubstr(R"("rolledBackTo":"1.0.0")"));
  EXPECT_EQ(InstallFixture::files_under(f.live_tree(release(1))), testkit::expected_files(release(1).tree_files));
}

TEST(FileLock, OneHolderAtATimeAndNothingButARegularFile) {
  testkit::ScratchDir dir;
  const fs::path path = dir / "install.lock";
  auto first = platform::lock_file(path, false);
  ASSERT_TRUE(first.has_value());
  auto second = platform::lock_file(path, false);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), EWOULDBLOCK);
  first->release();
  EXPECT_TRUE(platform::lock_file(path, false).has_value());

  // A FIFO would hang a plain open, a link would lead elsewhere: both are refused at once.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  auto fifo = platform::lock_file(dir / "fifo", true);
  ASSERT_FALSE(fifo.has_value());
  EXPECT_EQ(fifo.error(), EINVAL);
  testkit::write_file(dir / "elsewhere", "x");
  fs::create_symlink(dir / "elsewhere", dir / "link");
  auto link = platform::lock_file(dir / "link", true);
  ASSERT_FALSE(link.has_value());
  EXPECT_EQ(link.error(), ELOOP);
}

}  // namespace
