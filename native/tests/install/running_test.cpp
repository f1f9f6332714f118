/*
 * Checks how the code decides whether the installed game is running, with copies of /bin/sleep
 * started as real processes. The fixture points QUOR_INSTALL_ROOT at a scratch folder, and its
 * tests mostly ask game_is_running, which depends on a pgrep found through PATH and counts a
 * process by the executable it runs from. any_runs_from, candidate_pids and process_name are also
 * fed fixed pids, output text and paths directly.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "install/running.h"
#include "support/sleeping_process.h"
#include "support/scoped_env.h"
#include "support/scratch_dir.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {


class RunningTest : public ::testing::Test {
 protected:
  // Builds the exe path without creating the file, so no game is installed until a test calls
  // install_program.
  void SetUp() override {
    dir = scratch.path();
    fs::create_directories(dir / "root");
    env.set("QUOR_INSTALL_ROOT", (dir / "root").string());
    exe = dir / "root/game/Quorvander.app/Contents/MacOS/Quorvander";
  }

  // Installs a copy of sleep(1) as the game executable at `path`.
  static void install_program(const fs::path& path) {
    fs::create_directories(path.parent_path());
    fs::copy_file("/bin/sleep", path, fs::copy_options::overwrite_existing);
  }

  testkit::ScratchDir scratch;
  fs::path dir, exe;
  testkit::ScopedEnv env;
};

TEST_F(RunningTest, NoGameInstalledAsksNoTool) {
  // A pgrep that leaves a trace shows whether the tools were asked at all.
  const fs::path tools = dir / "tools";
  fs::create_directories(tools);
  {
    // The inner block closes and flushes the script before anything runs it. touch needs its full
    // path because PATH will hold just the tools folder.
    std::ofstream script(tools / "pgrep");
    script << "#!/bin/sh\n/usr/bin/touch '" << (dir / "asked").string() << "'\n";
  }
  fs::permissions(tools / "pgrep", fs::perms::owner_all);
  env.set("PATH", tools.string());

  EXPECT_FALSE(install::game_is_running());
  EXPECT_FALSE(fs::exists(dir / "asked"));

  install_program(exe);
  // The script prints no pid, so the answer stays false; the trace file shows that pgrep was asked
  // this time.
  EXPECT_FALSE(install::game_is_running());
  EXPECT_TRUE(fs::exists(dir / "asked"));
}

TEST_F(RunningTest, MissingPgrepAnswersFalse) {
  install_program(exe);
  testkit::SleepingProcess game(exe);
  ASSERT_GT(game.pid(), 0);
  // The game is running by now, so a false answer can come from the absent tool alone.
  env.set("PATH", (dir / "nowhere").string());
  EXPECT_FALSE(install::game_is_running());
}

TEST_F(RunningTest, OnlyTheInstallsOwnExecutableCounts) {
  install_program(exe);
  const fs::path other = dir / "elsewhere/Quorvander";
  install_program(other);
  EXPECT_FALSE(install::game_is_running());

  testkit::SleepingProcess impostor(other);
  ASSERT_GT(impostor.pid(), 0);
  EXPECT_FALSE(install::game_is_running()) << "a same-named program elsewhere counted";

  const fs::path link = dir / "shortcut/Quorvander";
  fs::create_directories(link.parent_path());
  fs::create_symlink(exe, link);
  testkit::SleepingProcess through_link(link);
  ASSERT_GT(through_link.pid(), 0);
  EXPECT_TRUE(install::game_is_running()) << "a start through a symbolic link did not count";
  // This process must end before the direct start below, or the last check could pass because of
  // it. The impostor keeps running throughout.
  through_link.stop();
  EXPECT_FALSE(install::game_is_running());

  testkit::SleepingProcess game(exe);
  ASSERT_GT(game.pid(), 0);
  EXPECT_TRUE(install::game_is_running());
}

TEST_F(RunningTest, ACandidateThatHasExitedIsSkipped) {
  install_program(exe);
  const fs::path canonical = fs::canonical(exe);
  testkit::SleepingProcess gone(exe);
  const auto gone_pid = static_cast<std::uint32_t>(gone.pid());
  gone.stop();
  testkit::SleepingProcess game(exe);
  const auto game_pid = static_cast<std::uint32_t>(game.pid());

  // The exited pid comes first, so the search has to go past it to reach the live one.
  const std::vector<std::uint32_t> both{gone_pid, game_pid};
  const std::vector<std::uint32_t> only_gone{gone_pid};
  EXPECT_TRUE(install::any_runs_from(canonical, both));
  EXPECT_FALSE(install::any_runs_from(canonical, only_gone));
}

TEST(CandidatePids, TakesEveryDecimalPieceOfTheOutput) {
  struct Case {
    std::string output;
    std::vector<std::uint32_t> pids;
  };
  // One leading plus is accepted, two are not. 4294967295 is the largest 32-bit value, and the
  // next number is dropped instead of wrapping to 0. The split literal keeps the digit 2 out of
  // the hex escape before it.
  const Case cases[] = {
      {"", {}},
      {"123\n456\n", {123, 456}},
      {"  7\t\t8  ", {7, 8}},
      {"+9 ++10 -11 12a x 13", {9, 13}},
      {"4294967295 4294967296", {4294967295u}},
      {"1\xE2\x80\x83" "2", {1, 2}},  // an em space separates
      {"3\xFF 4", {4}},
  };
  for (const auto& c : cases) EXPECT_EQ(install::candidate_pids(c.output), c.pids) << c.output;
}

TEST(ProcessName, IsTheExecutablesFileNameWhenItIsText) {
  EXPECT_EQ(install::process_name("/r/game/Quorvander.app/Contents/MacOS/Quorvander"), "Quorvander");
  EXPECT_EQ(install::process_name("/r/bin/Qu\xC3\xB6rvander"), "Qu\xC3\xB6rvander");
  // The byte FF cannot occur in UTF-8, and "/" has no file name; both give the fixed name.
  EXPECT_EQ(install::process_name("/r/bin/Qu\xFFrvander"), "Quorvander");
  EXPECT_EQ(install::process_name("/"), "Quorvander");
}

}  // namespace
