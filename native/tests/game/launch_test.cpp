/*
 * Starts small shell scripts, and a copy of a system program, through the game launch functions
 * and checks what really ran or which error text came back. The fixture points the install root at
 * a scratch folder through an environment variable, so a test decides what is installed by placing
 * files there. A started script reports through a record file that the test waits for, since the
 * launch returns without waiting for the program to end. The rest covers the containment rule for
 * executables, the wording of errors and the lines logged.
 */
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "game/launch.h"
#include "support/file_tree.h"
#include "support/log_recorder.h"
#include "support/scoped_env.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using logging::Level;

// Relative to the install root. Tests that call launch or launch_game give no path, so the program
// has to lie here to be found.
const fs::path kBundleExe = "game/Quorvander.app/Contents/MacOS/Quorvander";

// Waits (generously) for a file that a started program writes.
std::string wait_for_file(const fs::path& file) {
  // After the deadline the file is read all the same, so a program that never started ends in a
  // failed comparison and not in a hang.
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!fs::exists(file) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  return testkit::read_file(file);
}

// A game that writes down how it was started, then ends.
std::string recording_game(const fs::path& record) {
  // The three streams are read before the braces redirect stdout; inside them, stdout would be the
  // record itself. The text goes to a .tmp file that is then renamed, so wait_for_file cannot see
  // half a record. Doubled braces are fmt's escape for the shell's own, and {0} is the record
  // path.
  return fmt::format(
      "in=$(readlink /proc/$$/fd/0); out=$(readlink /proc/$$/fd/1); err=$(readlink /proc/$$/fd/2)\n"
      "{{ printf 'args:'; for a in \"$@\"; do printf '[%s]' \"$a\"; done; printf '\\n'\n"
      "  printf 'cwd:%s\\n' \"$(pwd -P)\"\n"
      "  printf 'streams:%s %s %s\\n' \"$in\" \"$out\" \"$err\"\n"
      "  printf 'env:%s\\n' \"$QUOR_TEST_MARK\"\n"
      "  printf 'pgid:%s\\n' \"$(cut -d' ' -f5 /proc/$$/stat)\"\n"
      "}} > '{0}.tmp' && mv '{0}.tmp' '{0}'",
      record.string());
}

class Launch : public ::testing::Test {
 protected:
  void SetUp() override {
    // The root has to exist, because a missing one is an error of its own, checked further down.
    fs::create_directories(root());
    env.set("QUOR_INSTALL_ROOT", root().string());
  }
  fs::path root() const { return scratch / "Quorvander"; }

  testkit::ScratchDir scratch;
  testkit::ScopedEnv env;
};

TEST_F(Launch, StartsTheProgramDirectlyWithItsFolderNullStreamsAndOurEnvironment) {
  const fs::path exe = root() / kBundleExe;
  testkit::put_script(exe, recording_game(scratch / "record"));
  env.set("QUOR_TEST_MARK", "inherited value");
  // The argument with a space and the empty one would be split or lost if a shell stood between
  // launcher and game.
  auto pid = game::spawn_detached(exe, {"--first", "two words", ""});
  ASSERT_TRUE(pid.has_value()) << pid.error();
  // The script prints its physical folder, hence the canonical path here. The last line expects
  // the child in the process group of this test.
  EXPECT_EQ(wait_for_file(scratch / "record"),
            fmt::format("args:[--first][two words][]\n"
                        "cwd:{}\n"
                        "streams:/dev/null /dev/null /dev/null\n"
                        "env:inherited value\n"
                        "pgid:{}\n",
                        fs::canonical(exe.parent_path()).string(), getpgrp()));
}

TEST_F(Launch, EmptyArgumentListStartsWithNoArguments) {
  const fs::path exe = root() / kBundleExe;
  testkit::put_script(exe, recording_game(scratch / "record"));
  ASSERT_TRUE(game::launch({}).has_value());
  // No brackets at all: a single empty argument would have been written as "args:[]".
  EXPECT_TRUE(wait_for_file(scratch / "record").starts_with("args:\n"));
}

TEST_F(Launch, ContainmentIsJudgedOnCanonicalPathsComponentByComponent) {
  // These programs exist and can run, so a refusal below can only come from where they lie.
  testkit::put_script(scratch / "outside/Quorvander", "exit 0");
  testkit::put_script(scratch / "Quorvander2/Quorvander", "exit 0");
  testkit::put_script(scratch / "real-root/game/Quorvander", "exit 0");
  fs::create_directory_symlink(scratch / "real-root", scratch / "linked-root");
  fs::create_directories(root() / "game/folder-exe");
  fs::create_directories(root() / "game");
  fs::create_symlink(scratch / "outside/Quorvander", root() / "game/escape");

  struct Case {
    const char* why;
    fs::path install_root, exe;
    std::string error;  // empty: started
  };
  // The messages name the resolved path: game/../../outside/Quorvander climbs from game to the
  // root, then to the scratch folder, and so ends in outside/Quorvander. Quorvander2 would pass a
  // plain text prefix test against Quorvander. The last case also has its executable outside, yet
  // the missing root is what gets reported, so that check comes first.
  const Case cases[] = {
      {"install root reached through a link", scratch / "linked-root", scratch / "linked-root/game/Quorvander", ""},
      {"link to a file outside", root(), root() / "game/escape",
       fmt::format("refusing to launch {}: it is outside the launcher's install root",
                   (scratch / "outside/Quorvander").string())},
      {"sibling whose name starts with the root's", root(), scratch / "Quorvander2/Quorvander",
       fmt::format("refusing to launch {}: it is outside the launcher's install root",
                   (scratch / "Quorvander2/Quorvander").string())},
      {"dot-dot out of the root", root(), root() / "game/../../outside/Quorvander",
       fmt::format("refusing to launch {}: it is outside the launcher's install root",
                   (scratch / "outside/Quorvander").string())},
      {"a folder as executable", root(), root() / "game/folder-exe",
       "could not start the game: Permission denied (os error 13)"},
      {"no such executable", root(), root() / "game/absent",
       fmt::format("game executable not found at {}: No such file or directory (os error 2)",
                   (root() / "game/absent").string())},
      {"no install root", scratch / "never-installed", scratch / "outside/Quorvander",
       fmt::format("nothing is installed at {}. Install the game before starting it",
                   (scratch / "never-installed").string())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    env.set("QUOR_INSTALL_ROOT", c.install_root.string());
    auto pid = game::spawn_detached(c.exe, {});
    if (c.error.empty()) {
      EXPECT_TRUE(pid.has_value()) << pid.error();
    } else {
      // Must be fatal, as error() may not be read from a result that holds a value.
      ASSERT_FALSE(pid.has_value());
      EXPECT_EQ(pid.error(), c.error);
    }
  }
}

TEST_F(Launch, PathsInMessagesAreInDisplayForm) {
  // The byte FF never occurs in valid UTF-8. The message shows U+FFFD in its place, the bytes EF
  // BF BD, so the text stays valid although the file name is not.
  const fs::path exe = root() / "game/n\xFFo";
  auto pid = game::spawn_detached(exe, {});
  ASSERT_FALSE(pid.has_value());
  EXPECT_EQ(pid.error(), fmt::format("game executable not found at {}/game/n\xEF\xBF\xBDo: No such file or "
                                     "directory (os error 2)",
                                     root().string()));
}

TEST_F(Launch, LaunchGameLogsItsFailureAtWarn) {
  testkit::LogRecorder log;
  auto pid = game::launch_game({});
  ASSERT_FALSE(pid.has_value());
  EXPECT_TRUE(pid.error().starts_with("game executable not found. Looked in ")) << pid.error();
  // Comparing the whole list also proves that the failure is logged once and that the line repeats
  // the returned error word for word.
  EXPECT_EQ(log.messages("app_lib", Level::Warn), std::vector<std::string>{"launch failed: " + pid.error()});
}

TEST_F(Launch, ASecondCopyIsStartedAndNoted) {
  // A real program, so that the running-game test recognises it by its executable.
  fs::create_directories((root() / kBundleExe).parent_path());
  fs::copy_file("/bin/sleep", root() / kBundleExe);
  testkit::LogRecorder log;
  auto first = game::launch_game({"30"});
  ASSERT_TRUE(first.has_value()) << first.error();
  // The first start must log nothing at this level, so the note expected after the second can only
  // come from finding the first copy alive.
  EXPECT_TRUE(log.messages("app_lib::game", Level::Info).empty());
  auto second = game::launch_game({"30"});
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_NE(*first, *second);
  EXPECT_EQ(log.messages("app_lib::game", Level::Info),
            std::vector<std::string>{"starting another copy: the game is already running"});
  EXPECT_TRUE(log.messages("app_lib", Level::Warn).empty());
  // The copies are detached and would sleep on for up to 30 seconds after the test.
  kill(static_cast<pid_t>(*first), SIGKILL);
  kill(static_cast<pid_t>(*second), SIGKILL);
}

}  // namespace
