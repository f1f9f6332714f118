// States a kill, a damaged file or a withdrawn update leaves in an install root, and the
// command a player's next start runs first, through the real quor-invoke: the answer must be
// true of the disk, and an install must always lead out of the state.
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <set>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/installed_state.h"
#include "install/tree.h"
#include "support/held_invoke.h"
#include "support/install_fixture.h"
#include "support/invoke.h"

namespace {

namespace fs = std::filesystem;
using testkit::InstallFixture;
using testkit::ReleaseSpec;
using Json = nlohmann::json;

const ReleaseSpec kV1 = testkit::numbered_release(1), kV2 = testkit::numbered_release(2);

// The answer (or the rejection text) of one command.
Json answer(const testkit::Invoked& invoked) { return Json::parse(invoked.answer, nullptr, false); }

// A wrong status is recorded but does not stop the test. A successful command's answer parses to
// an object, which callers read with value(); a rejection parses to a plain string, read with
// get<std::string>().
Json run_command(const std::string& command, int want_status = 0, const std::string& args = "{}") {
  const testkit::Invoked invoked = testkit::invoke(command, args);
  EXPECT_EQ(invoked.status, want_status) << command << ": " << invoked.answer;
  return answer(invoked);
}

// Publishes and installs without an update check in between. The ASSERT ends only this helper, so
// the calling test goes on after a failure here.
void install(InstallFixture& f, const ReleaseSpec& spec) {
  f.publish(spec);
  const Json done = run_command("install_update");
  ASSERT_EQ(done.value("version", ""), spec.game_version) << done;
}

std::string status_state() { return run_command("get_status").value("state", ""); }

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.insert(entry.path().filename().string());
  return names;
}

// Both releases keep their live tree at the same path, so this finds the kept older tree whichever
// release is live.
fs::path prev_of(const InstallFixture& f) { return install::with_suffix(f.live_tree(kV2), ".prev"); }

// Each case sets up the roll-back's record and the trees as they stand at one point of it. The
// update check has to finish the roll-back before it answers, wherever it was cut.
TEST(RollBackCutShort, TheCheckAnswersFromTheStateTheFinishedRollBackLeaves) {
  struct Case {
    const char* name;
    std::function<void(InstallFixture&)> cut;  // the trees as the killed roll-back left them
  };
  const Case cases[] = {
      {"before the tree step", [](InstallFixture&) {}},
      {"between the tree step's renames",
       [](InstallFixture& f) { fs::rename(f.live_tree(kV2), install::with_suffix(f.live_tree(kV2), ".broken")); }},
      {"between the tree step and the record",
       [](InstallFixture& f) {
         // Now the older tree is live again while the installed record still names 2.0.0.
         fs::remove_all(f.live_tree(kV2));
         fs::rename(prev_of(f), f.live_tree(kV2));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallFixture f;
    install(f, kV1);
    install(f, kV2);
    testkit::write_file(f.root() / "rollback.json", R"({"from":"2.0.0","tree":"game/Quorvander.app"})");
    c.cut(f);

    const Json checked = run_command("check_for_update");
    // Release 2 is still the one published, so once the installed version is back at 1.0.0 it
    // counts as an update again.
    EXPECT_EQ(checked.value("state", ""), "updateReady") << checked;
    EXPECT_EQ(checked.value("installedVersion", ""), "1.0.0") << checked;
    EXPECT_EQ(config::installed_version(f.root()), "1.0.0") << "the older tree is under its own record";
    EXPECT_EQ(InstallFixture::files_under(f.live_tree(kV1)), testkit::expected_files(kV1.tree_files));

    const Json installed = run_command("install_update");
    EXPECT_EQ(installed.value("version", ""), "2.0.0") << installed;
    EXPECT_GT(installed.value("totalBytes", 0u), 0u) << "the newer tree is fetched again: " << installed;
    EXPECT_EQ(InstallFixture::files_under(f.live_tree(kV2)), testkit::expected_files(kV2.tree_files));
    EXPECT_EQ(InstallFixture::files_under(prev_of(f)), testkit::expected_files(kV1.tree_files));
    EXPECT_EQ(config::installed_version(f.root()), "2.0.0");
    EXPECT_FALSE(fs::exists(f.root() / "rollback.json"));
  }
}

// Swaps the first tree file, the program PLAY starts, for a script that exits with 3 at once. The
// version written into the script keeps its bytes, and so its blob, different from release to
// release.
ReleaseSpec dying(const ReleaseSpec& base) {
  ReleaseSpec spec = base;
  spec.tree_files[0].bytes = "#!/bin/sh\nexit 3\n# release " + spec.game_version + "\n";
  return spec;
}

// PLAY starts the dying release and rolls it back: the 1.0.0 tree goes live, but its manifest
// cannot be read, so the installed record cannot follow. Later commands must report that mismatch,
// and a full install must clear it.
TEST(RollBackCutShort, ARecordThatCannotBeRolledBackLeavesAStateAnInstallMends) {
  const ReleaseSpec v2 = dying(kV2);
  InstallFixture f;
  install(f, kV1);
  install(f, v2);
  const fs::path previous = f.root() / "installed-manifest.prev.json";
  testkit::write_file(previous, "{not json");
  const std::string play = R"({"args":[]})";

  // The roll-back's tree step is done, its record step cannot be: the error names the file.
  const Json first = run_command("launch_and_watch", 1, play);
  EXPECT_THAT(first.get<std::string>(), ::testing::HasSubstr(previous.string()));
  EXPECT_EQ(status_state(), "install") << "the live tree is not the recorded release";
  const Json again = run_command("launch_and_watch", 1, play);
  EXPECT_THAT(again.get<std::string>(), ::testing::HasSubstr(previous.string()));

  const Json checked = run_command("check_for_update");
  // The recorded version and the published one are both 2.0.0, yet the check must still offer it,
  // because the live tree is the older one.
  EXPECT_EQ(checked.value("state", ""), "updateReady") << checked;
  const Json installed = run_command("install_update");
  EXPECT_EQ(installed.value("version", ""), "2.0.0") << installed;
  EXPECT_EQ(InstallFixture::files_under(f.live_tree(v2)), testkit::expected_files(v2.tree_files));
  EXPECT_FALSE(fs::exists(f.root() / "rollback.json"));
  EXPECT_FALSE(fs::exists(prev_of(f))) << "no tree is kept that no readable record describes";
  EXPECT_EQ(status_state(), "ready");
}

// Each case takes three runs: the first is killed with release 2's content in place and the tree
// half swapped, the second is killed too, and the third runs to its end. The second must not clear
// the sign that the live files are mixed.
TEST(UnfinishedInstall, TheGuardLastsUntilARunCompletesARelease) {
  struct Case {
    const char* name;
    const ReleaseSpec& next;  // what the later run installs
    const char* point;        // where it is killed in turn
  };
  const Case cases[] = {
      {"the same update again, killed after its assembly", kV2, "assembled"},
      {"the installed release again, killed after a blob", kV1, "staged:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallFixture f;
    install(f, kV1);
    f.publish(kV2);
    ASSERT_TRUE(testkit::kill_at("install_update", "swap")) << "content committed, tree mid-swap";
    ASSERT_EQ(status_state(), "install");

    f.publish(c.next);
    ASSERT_TRUE(testkit::kill_at("install_update", c.point));
    // In the second case the served version is also the one last completed, so comparing versions
    // alone would answer ready here.
    EXPECT_EQ(status_state(), "install") << "the live files are still a mix";

    const Json done = run_command("install_update");
    EXPECT_EQ(done.value("version", ""), c.next.game_version) << done;
    EXPECT_EQ(InstallFixture::files_under(f.root() / "content"), testkit::expected_files(c.next.content));
    EXPECT_EQ(InstallFixture::files_under(f.live_tree(c.next)), testkit::expected_files(c.next.tree_files));
    EXPECT_EQ(status_state(), "ready");
  }
}

TEST(UnfinishedInstall, AWithdrawnUpdateIsCompletedIntoTheReleaseServedNow) {
  InstallFixture f;
  install(f, kV1);
  f.publish(kV2);
  ASSERT_TRUE(testkit::kill_at("install_update", "commit")) << "journal committing, no live file changed yet";
  // What a kill inside the commit's copy leaves, and one inside a roll-back's intent write.
  testkit::write_file(f.root() / "content/data/levels.qvtmp999999999", kV2.content[0].bytes);
  // The text stops before its closing brace, so it does not parse; the exact list of names at the
  // end requires this file to be gone.
  testkit::write_file(f.root() / "rollback.tmp", R"({"from":"1.0.0")");

  f.publish(kV1);  // the update is withdrawn
  const Json checked = run_command("check_for_update");
  // Release 1 is served and was the last one completed, but the update cut short in its commit
  // leaves work to do.
  EXPECT_NE(checked.value("state", ""), "ready") << checked;
  const Json done = run_command("install_update");
  EXPECT_EQ(done.value("version", ""), "1.0.0") << done;

  EXPECT_EQ(status_state(), "ready");
  EXPECT_EQ(InstallFixture::files_under(f.root() / "content"), testkit::expected_files(kV1.content));
  EXPECT_EQ(InstallFixture::files_under(f.live_tree(kV1)), testkit::expected_files(kV1.tree_files));
  // The set is exact: no journal, staging folder, temporary file or roll-back record may remain,
  // while the lock file stays.
  EXPECT_EQ(names_in(f.root()),
            (std::set<std::string>{"content", "game", "install.lock", "installed-manifest.json", "installed.json",
                                   "pending-manifest.json", "pending-manifest.json.sig"}));
  EXPECT_EQ(names_in(f.root() / "game"), std::set<std::string>{"Quorvander.app"});
}

TEST(RollBackSource, RepairDropsAPreviousTreeThatNoLongerMatchesItsRecord) {
  InstallFixture f;
  install(f, kV1);
  install(f, kV2);
  // A file both releases share is one inode in the live tree and in X.prev: changed in place
  // in the one, it changes in the other.
  const std::string shared = "Contents/Resources/same.dat";
  {
    // Truncating keeps the inode, so the change reaches the previous tree too; removing the file
    // and writing a new one would break the sharing. The assertion below makes sure that the two
    // trees really share it.
    std::ofstream out(f.live_tree(kV2) / shared, std::ios::binary | std::ios::trunc);
    out << "changed in place";
  }
  ASSERT_EQ(testkit::read_file(prev_of(f) / shared), "changed in place");

  // Calls invoke() directly because run_command() drops the log lines needed below.
  const testkit::Invoked repaired = testkit::invoke("repair_install");
  ASSERT_EQ(repaired.status, 0) << repaired.answer;
  EXPECT_EQ(InstallFixture::files_under(f.live_tree(kV2)), testkit::expected_files(kV2.tree_files));
  EXPECT_FALSE(fs::exists(prev_of(f))) << "a damaged roll-back source is not kept";
  EXPECT_THAT(repaired.log_lines,
              ::testing::Contains(::testing::HasSubstr("is no longer the previous release, so it is not kept for a "
                                                       "roll-back")));

  // An intact one is kept through a repair.
  install(f, testkit::numbered_release(3));
  const testkit::Invoked intact = testkit::invoke("repair_install");
  ASSERT_EQ(intact.status, 0) << intact.answer;
  // Installing release 3 moved the repaired 2.0.0 tree aside, so the kept tree is now release 2.
  EXPECT_EQ(InstallFixture::files_under(prev_of(f)), testkit::expected_files(kV2.tree_files));
}

// Reading /dev/zero has no end, and a plain open of a FIFO for reading waits for a writer, so a
// command that took either for a state file could hang. Each row gives the first command's
// expected answer; afterwards a check and an install must bring the root back to ready.
TEST(StateFiles, ALinkToADeviceOrAFifoInPlaceOfOneIsRefusedAndAnInstallGetsOut) {
  struct Case {
    const char* file;
    bool fifo;  // else a link to /dev/zero
    const char* first;
    int status;
    std::string answer_has;  // in the first command's answer
  };
  const std::string no_release = "no checked release to install: check for updates first";
  const Case cases[] = {
      {"pending-manifest.json", false, "install_update", 1, no_release},
      {"pending-manifest.json", true, "install_update", 1, no_release},
      {"installed.json", false, "get_status", 0, "\"state\":\"install\""},
      {"journal.json", false, "get_status", 0, "\"state\":\"ready\""},
      {"journal.json", true, "install_update", 0, "\"version\":\"1.0.0\""},
      // Whether its roll-back ran is unknown: the tree is rebuilt by the install that follows.
      {"rollback.json", true, "check_for_update", 0, "\"state\":\"updateReady\""},
      {"rollback.json", false, "get_status", 0, "\"state\":\"install\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.fifo ? " as a FIFO" : " as a link to /dev/zero"));
    InstallFixture f;
    install(f, kV1);
    const fs::path planted = f.root() / c.file;
    // Clears the name first, since mkfifo and create_symlink fail if it exists; where the file is
    // not there this does nothing.
    fs::remove(planted);
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(planted.c_str(), 0600), 0);
    } else {
      fs::create_symlink("/dev/zero", planted);
    }

    const testkit::Invoked first = testkit::invoke(c.first);
    EXPECT_EQ(first.status, c.status) << first.answer << first.err;
    EXPECT_THAT(first.answer, ::testing::HasSubstr(c.answer_has));

    // Stores a fresh pending release, which the install needs in the rows that replaced the
    // pending manifest.
    run_command("check_for_update");
    const Json done = run_command("install_update");
    EXPECT_EQ(done.value("version", ""), "1.0.0") << done;
    EXPECT_EQ(status_state(), "ready");
  }
}

}  // namespace
