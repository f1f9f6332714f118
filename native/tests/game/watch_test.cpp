/*
 * Launches scripted games in a scratch install root and checks what the launcher does about how
 * they end: leave them alone, mark the release known-good, or roll back to the previous one. Two
 * things take part in a roll-back, the game tree with its ".prev" sibling and the installed
 * records, and the tests set them up separately so that either can be absent or broken. A fake app
 * records the window operations in order. launch_and_watch is awaited to its end, so a watched
 * game that stays alive costs the test the full twelve seconds.
 */
#include <signal.h>

#include <chrono>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

#include "config/installed_state.h"
#include "game/watch.h"
#include "install/tree.h"
#include "platform/process.h"
#include "support/awaited.h"
#include "support/fake_app.h"
#include "support/file_tree.h"
#include "support/log_recorder.h"
#include "support/release_builder.h"
#include "support/scoped_env.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Ops = std::vector<std::string>;

// Expected when a watched game ends early and nothing is rolled back.
const std::string kClosed = "The game closed immediately after starting. REPAIR will re-check every file.";
const Ops kMinimizedOnly = {"minimize"};
// Compared as an ordered list: minimized at the start, then restored, shown and focused, in that
// order.
const Ops kBroughtBack = {"minimize", "unminimize", "show", "set_focus"};

// A manifest with one executable whose content carries the version. The tree root matters only to
// the tests that aim it outside the install root or make its name too long.
manifest::Manifest release(const std::string& version, const std::string& tree_root = "Quorvander.app") {
  testkit::ReleaseSpec spec;
  spec.game_version = version;
  spec.tree_root = tree_root;
  spec.tree_files = {{"Contents/MacOS/Quorvander", "exe " + version, 0755}};
  return testkit::build_manifest(spec);
}

class Watch : public ::testing::Test {
 protected:
  void SetUp() override { env.set("QUOR_INSTALL_ROOT", root().string()); }
  void TearDown() override {
    // Games that outlive their test, such as the 30 and 60 second sleeps, are ended here. Those
    // already gone make kill fail, which is ignored.
    for (pid_t pid : to_kill) kill(pid, SIGKILL);
  }

  fs::path root() const { return scratch / "Quorvander"; }
  fs::path live() const { return root() / "game/Quorvander.app"; }
  fs::path prev() const { return root() / "game/Quorvander.app.prev"; }
  fs::path exe() const { return live() / "Contents/MacOS/Quorvander"; }

  void game(std::string_view script) { testkit::put_script(exe(), script); }
  // Records 1.9.0, then 2.0.0 over it, as two installs would (the first becomes the previous copy).
  void installed_over_previous() {
    // Writes the records only; the trees come from game() and previous_tree(). A failed ASSERT
    // here leaves this helper but not the test that called it.
    ASSERT_TRUE(config::write_installed(root(), release("1.9.0")).has_value());
    ASSERT_TRUE(config::write_installed(root(), release("2.0.0")).has_value());
  }
  void previous_tree() { testkit::put_script(prev() / "Contents/MacOS/Quorvander", "echo previous"); }

  // For tests that expect the launch to succeed. ASSERT cannot be used in a function that returns
  // a value, so an error is added as a failure and a default outcome is returned. Tests that
  // expect an error await launch_and_watch themselves.
  game::LaunchOutcome run(std::vector<std::string> args = {}) {
    auto outcome = testkit::awaited(game::launch_and_watch(app, std::move(args)));
    if (!outcome) {
      ADD_FAILURE() << outcome.error();
      return {};
    }
    to_kill.push_back(static_cast<pid_t>(outcome->pid));
    return *outcome;
  }

  testkit::ScratchDir scratch;
  testkit::ScopedEnv env;
  testkit::FakeApp app;
  std::vector<pid_t> to_kill;
};

TEST_F(Watch, NoWatchWhenNothingIsInstalledOrTheVersionIsKnownGood) {
  game("sleep 30");
  // No installed record exists yet, so there is no version to judge and the call returns while the
  // game still runs.
  auto unrecorded = run();
  EXPECT_FALSE(unrecorded.watched);
  EXPECT_EQ(game::to_json(unrecorded).dump(),
            fmt::format(R"({{"pid":{},"watched":false,"rolledBackTo":null,"detail":null}})", unrecorded.pid));
  EXPECT_TRUE(platform::process_alive(static_cast<pid_t>(unrecorded.pid)));
  EXPECT_FALSE(fs::exists(root() / "installed.json")) << "nothing recorded";

  installed_over_previous();
  // The known-good version now equals the installed one, which is what switches the watch off.
  ASSERT_TRUE(config::set_last_good(root(), "2.0.0").has_value());
  auto known_good = run();
  EXPECT_FALSE(known_good.watched);
  EXPECT_EQ(known_good.detail, std::nullopt);
  // One minimize per launch, and the window is not brought back, as neither game was seen to end.
  EXPECT_EQ(app.window->ops(), (Ops{"minimize", "minimize"}));
}

TEST_F(Watch, AGameAliveAfterTwelveSecondsBecomesKnownGood) {
  game("sleep 60");
  installed_over_previous();
  previous_tree();
  ASSERT_TRUE(config::set_last_good(root(), "1.9.0").has_value());  // an older known-good is no pass
  const auto started = std::chrono::steady_clock::now();
  auto outcome = run();
  EXPECT_GE(std::chrono::steady_clock::now() - started, 12s) << "the whole watch ran";
  EXPECT_TRUE(outcome.watched);
  EXPECT_EQ(outcome.rolled_back_to, std::nullopt);
  EXPECT_EQ(outcome.detail, std::nullopt);
  // Surviving the watch moves the known-good mark from 1.9.0 to 2.0.0, so the next launch of this
  // release is not watched.
  EXPECT_EQ(config::last_good_version(root()), "2.0.0");
  EXPECT_EQ(app.window->ops(), kMinimizedOnly);
  EXPECT_TRUE(fs::exists(prev())) << "nothing rolled back";
}

TEST_F(Watch, AGameEndingAfterASecondIsRolledBackToThePreviousRelease) {
  game("sleep 1; exit 1");
  installed_over_previous();
  previous_tree();
  testkit::LogRecorder logs;
  const auto started = std::chrono::steady_clock::now();
  auto outcome = run();
  // Well under the twelve seconds of a full watch, so the end of the game is noticed and not
  // merely found when time runs out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 8s) << "the loop ends soon after the game";
  EXPECT_TRUE(outcome.watched);
  EXPECT_EQ(outcome.rolled_back_to, "1.9.0");
  EXPECT_EQ(outcome.detail, "Quorvander 2.0.0 did not start, so 1.9.0 was restored. Press PLAY to try again.");
  EXPECT_EQ(app.window->ops(), kBroughtBack);
  EXPECT_EQ(testkit::read_file(exe()), "#!/bin/sh\necho previous\n") << "the previous tree is live";
  // The previous tree was moved into place, not copied, so no second roll-back can start from it.
  EXPECT_FALSE(fs::exists(prev()));
  EXPECT_EQ(config::installed_version(root()), "1.9.0");
  EXPECT_EQ(config::last_good_version(root()), "1.9.0") << "the restored release is not watched again";
  EXPECT_THAT(logs.lines(), ::testing::Contains("INFO app_lib::game launch: rolled back from 2.0.0 to 1.9.0"));
}

TEST_F(Watch, ARollBackCutShortIsFinishedBeforeTheNextLaunch) {
  const fs::path broken = root() / "game/Quorvander.app.broken";
  // A roll-back moves the live tree to ".broken", then ".prev" to live, and then changes the
  // record. Each case leaves the files as they stand at one point of that sequence, with the
  // record still at 2.0.0.
  struct Case {
    const char* name;
    std::function<void()> cut;  // the trees as the killed roll-back left them
  } cases[] = {
      {"before the tree step", [&] { previous_tree(); }},
      {"between the tree step's renames",
       [&] {
         previous_tree();
         fs::rename(live(), broken);
       }},
      {"between the tree step and the record",
       [&] {
         fs::remove_all(live());
         previous_tree();
         fs::rename(prev(), live());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root());
    game("exit 3");
    installed_over_previous();
    c.cut();
    // The intent says which version is being left and which tree is concerned, relative to the
    // install root. It is what tells an interrupted roll-back from an ordinary install.
    nlohmann::json intent{{"from", "2.0.0"}, {"tree", "game/Quorvander.app"}};
    testkit::write_file(root() / "rollback.json", intent.dump());

    // The game that was live exits at once with 3. That the outcome is unwatched shows the
    // recovery ran before the launch, since 2.0.0 was not known-good.
    auto outcome = run();

    EXPECT_FALSE(outcome.watched) << "the restored release is known-good";
    EXPECT_EQ(config::installed_version(root()), "1.9.0");
    EXPECT_EQ(testkit::read_file(exe()), "#!/bin/sh\necho previous\n");
    EXPECT_FALSE(fs::exists(prev()));
    EXPECT_FALSE(fs::exists(broken));
    // The intent must go once it is carried out; otherwise the next launch would try to finish the
    // same roll-back again.
    EXPECT_FALSE(fs::exists(root() / "rollback.json"));
  }
}

TEST_F(Watch, RecoveryNeverTouchesAFolderOutsideTheInstallRoot) {
  // A folder of the player's beside the install root, with a ".prev" sibling a roll-back would take.
  const fs::path documents = scratch / "Documents";
  struct Case {
    const char* name;
    std::function<void()> plant;
    bool intent = true;  // an intent that cannot be followed stays, and PLAY refuses
  } cases[] = {
      {"an intent naming a tree by an absolute path (a copied or moved install root holds one)",
       [&] {
         testkit::write_file(root() / "rollback.json",
                             nlohmann::json{{"from", "2.0.0"}, {"tree", documents.string()}}.dump());
       }},
      {"an intent climbing out of the install root",
       [&] {
         // From the install root, game/.. is the root itself and the next .. its parent, so the
         // path names the Documents folder beside it.
         testkit::write_file(root() / "rollback.json",
                             nlohmann::json{{"from", "2.0.0"}, {"tree", "game/../../Documents"}}.dump());
       }},
      {"an installed manifest with an absolute tree root",
       [&] { ASSERT_TRUE(config::write_installed(root(), release("2.0.0", documents.string())).has_value()); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root());
    fs::remove_all(documents);
    testkit::put_file(documents / "letter.txt", "mine");
    // Gives the roll-back something to take: without a ".prev" sibling the folder would stay
    // untouched for lack of a previous tree, and the test would prove nothing.
    testkit::put_file(install::with_suffix(documents, ".prev") / "old.txt", "older");
    game("exit 1");
    installed_over_previous();
    c.plant();

    // Not run(), because two of the cases must fail. When the launch succeeds, its process is
    // still kept for TearDown.
    auto outcome = testkit::awaited(game::launch_and_watch(app, {}));
    if (outcome) to_kill.push_back(static_cast<pid_t>(outcome->pid));

    EXPECT_EQ(testkit::read_file(documents / "letter.txt"), "mine");
    EXPECT_EQ(testkit::read_file(install::with_suffix(documents, ".prev") / "old.txt"), "older");
    // A roll-back would first have moved the folder to this name.
    EXPECT_FALSE(fs::exists(install::with_suffix(documents, ".broken")));
    EXPECT_EQ(fs::exists(root() / "rollback.json"), c.intent) << "until an install rebuilds the tree";
    if (c.intent) {
      ASSERT_FALSE(outcome.has_value());
      EXPECT_THAT(outcome.error(), ::testing::HasSubstr("rollback.json cannot be followed"));
    }
  }
}

TEST_F(Watch, EarlyEndWithoutRollBack) {
  struct Case {
    const char* why;
    bool previous_tree, other_copy, window;
  };
  const Case cases[] = {
      {"no previous tree", false, false, true},
      {"another copy running", true, true, true},
      {"no window", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    fs::remove_all(root());
    // A new window per case, since the recorded operations add up. A null one stands for an app
    // without a window, where the launch and the watch must work all the same.
    app.window = c.window ? std::make_shared<testkit::FakeWindow>() : nullptr;
    installed_over_previous();
    // A real program, so that the running-game test can recognise the other copy; started
    // without arguments it ends at once.
    fs::create_directories(exe().parent_path());
    fs::copy_file("/bin/sleep", exe());
    if (c.previous_tree) previous_tree();
    if (c.other_copy) {
      // The other copy gets "30" and stays alive while the launched one, with no argument, ends at
      // once. A previous tree is there in this case, so only the running copy can be what holds
      // the roll-back off.
      auto other = platform::spawn({.program = exe(), .args = {"30"}, .working_dir = {}, .null_stdio = true});
      ASSERT_TRUE(other.has_value());
      to_kill.push_back(*other);
    }
    auto outcome = run();
    EXPECT_TRUE(outcome.watched);
    EXPECT_EQ(outcome.rolled_back_to, std::nullopt);
    EXPECT_EQ(outcome.detail, kClosed);
    if (c.window) {
      EXPECT_EQ(app.window->ops(), kBroughtBack);
    }
    EXPECT_EQ(fs::exists(prev()), c.previous_tree) << "the previous tree is left alone";
    EXPECT_EQ(config::installed_version(root()), "2.0.0");
    // A release that ended early must not be marked known-good, or its next launch would go
    // unwatched.
    EXPECT_EQ(config::last_good_version(root()), std::nullopt);
  }
}

TEST_F(Watch, TreeRolledBackWithoutAPreviousReleaseNamesNoVersion) {
  game("exit 1");
  // A single record leaves no previous release to name, though a previous tree exists. The files
  // are still restored, and the message speaks of "the previous version".
  ASSERT_TRUE(config::write_installed(root(), release("2.0.0")).has_value());
  previous_tree();
  auto outcome = run();
  EXPECT_EQ(outcome.rolled_back_to, std::nullopt);
  EXPECT_EQ(outcome.detail,
            "Quorvander 2.0.0 did not start, so the previous version was restored. Press PLAY to try again.");
  EXPECT_EQ(testkit::read_file(exe()), "#!/bin/sh\necho previous\n");
}

TEST_F(Watch, NoInstalledManifestMeansTheGameFolderItself) {
  // Without a manifest the tree folder is `game`, so `game.prev` is the previous tree.
  game("exit 1");
  // Written by hand, so that a version is recorded but no manifest stands beside it to name a tree
  // root.
  testkit::put_file(root() / "installed.json", R"({"gameVersion":"2.0.0"})");
  testkit::put_file(root() / "game.prev/marker", "old");
  auto outcome = run();
  EXPECT_EQ(outcome.rolled_back_to, std::nullopt);
  // The marker was only in game.prev, so finding it here shows that the whole game folder was
  // exchanged.
  EXPECT_EQ(testkit::read_file(root() / "game/marker"), "old");
}

TEST_F(Watch, Failures) {
  // The launch fails before any window operation.
  testkit::put_file(root() / "installed.json", R"({"gameVersion":"2.0.0"})");
  auto not_found = testkit::awaited(game::launch_and_watch(app, {}));
  ASSERT_FALSE(not_found.has_value());
  EXPECT_TRUE(not_found.error().starts_with("game executable not found. Looked in ")) << not_found.error();
  // The window is minimized only after a successful start, so a launch that fails leaves it as it
  // was.
  EXPECT_TRUE(app.window->ops().empty());

  // The installed-state roll-back cannot read the previous manifest: its text alone.
  game("exit 1");
  installed_over_previous();
  previous_tree();
  // Breaks the second half of the roll-back only: the tree step does not need this file, while the
  // step that restores the record has to parse it.
  testkit::put_file(root() / "installed-manifest.prev.json", "{not json");
  auto unreadable = testkit::awaited(game::launch_and_watch(app, {}));
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_FALSE(unreadable.error().empty());
  // That prefix belongs to a failed tree step, as the next test shows.
  EXPECT_FALSE(unreadable.error().starts_with("rollback failed")) << unreadable.error();
  EXPECT_EQ(testkit::read_file(exe()), "#!/bin/sh\necho previous\n") << "the tree was rolled back first";
  EXPECT_EQ(app.window->ops(), kBroughtBack) << "the window is back before the failure";
}

TEST_F(Watch, FailedTreeRollBackIsWorded) {
  // A tree name that leaves room for ".prev" but not for ".broken".
  const std::string name(250, 'Q');
  game("exit 1");
  ASSERT_TRUE(config::write_installed(root(), release("1.9.0", name)).has_value());
  ASSERT_TRUE(config::write_installed(root(), release("2.0.0", name)).has_value());
  // Both trees have to exist for the roll-back to be tried at all. The game that is started still
  // lies in Quorvander.app, apart from the tree the manifest names.
  testkit::put_file(root() / "game" / name / "live", "x");
  testkit::put_file(root() / "game" / (name + ".prev") / "prev", "x");
  auto outcome = testkit::awaited(game::launch_and_watch(app, {}));
  ASSERT_FALSE(outcome.has_value());
  EXPECT_TRUE(outcome.error().starts_with("rollback failed: ")) << outcome.error();
  EXPECT_NE(outcome.error().find("File name too long (os error 36)"), std::string::npos) << outcome.error();
  // The tree step comes before the record, so its failure leaves the version as it was.
  EXPECT_EQ(config::installed_version(root()), "2.0.0") << "the record is untouched";
}

}  // namespace
