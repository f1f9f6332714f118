/*
 * Checks how a release's application folder is assembled, verified, swapped in, recovered and
 * rolled back, on real folders in a scratch directory. TreeTest covers the assembly:
 * materialize_tree fills the fresh folder with files linked from the live copy where the digest
 * matches and with staged blobs named by their SHA-256 elsewhere, and verify_tree compares the
 * result with the manifest. TreeCycle covers what follows, when whole folders are renamed between
 * siblings told apart by suffix; it lays out marked folders, runs one operation and compares what
 * is left.
 */
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "install/tree.h"
#include "log/log.h"
#include "support/log_recorder.h"
#include "support/release_builder.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;
using install::InstallError;
using manifest::FileEntry;
using manifest::TreeRef;
using testkit::sha256_hex;
using ::testing::Contains;

namespace {

// Truncates an existing file in place, which keeps its inode: writing to one name of a hard-linked
// file changes the bytes seen through its other names too.
void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A file that cannot be opened gives nullopt and an empty one gives an empty string, so a check
// can tell the two apart.
std::optional<std::string> read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives 0 when stat fails, so two equal results prove a hard link only if at least one of the
// files is known to exist. stat follows symbolic links, so a link reports the inode of its target.
ino_t inode(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Size and digest come from the same bytes, so an entry is consistent in itself. The path is taken
// as given, which lets tests list paths that lead out of the tree.
FileEntry entry(std::string path, const std::string& bytes, std::uint32_t mode = 0) {
  return FileEntry{std::move(path), bytes.size(), sha256_hex(bytes), mode, std::nullopt};
}

// The live, fresh and staging folders share one scratch root. Hard links work only within one file
// system, so the tests that need a second one reach for /dev/shm.
class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = scratch.path();
    live = root / "game" / "Quorvander.app";
    fresh = root / "game" / "Quorvander.app.new";
    staging = root / "staging";
    fs::create_directories(staging);
  }
  // A blob's file name is the digest of its content, which is how the assembly finds it from a
  // manifest entry.
  void stage(const std::string& bytes) { write(staging / sha256_hex(bytes), bytes); }

  testkit::ScratchDir scratch;
  fs::path root, live, fresh, staging;
};

TEST(WithSuffix, AppendsToTheLastComponent) {
  struct Case {
    fs::path in;
    const char* suffix;
    fs::path out;
  };
  // The row with the trailing slash matters most: plain appending would give
  // "game/Quorvander.app/.old", a folder inside the tree instead of a sibling of it.
  const Case cases[] = {
      {"game/Quorvander.app", ".prev", "game/Quorvander.app.prev"},
      {"/r/game/Quorvander.app", ".new", "/r/game/Quorvander.app.new"},
      {"game/Quorvander.app/", ".old", "game/Quorvander.app.old"},
      {"X", ".broken", "X.broken"},
  };
  for (const auto& c : cases) EXPECT_EQ(install::with_suffix(c.in, c.suffix), c.out) << c.in;
}

TEST_F(TreeTest, IdenticalLiveTreeIsLinkedThroughout) {
  const TreeRef tree{"Quorvander.app", "t", 0,
                     {entry("Contents/MacOS/Quorvander", "exe-bytes", 0755), entry("Contents/Info.plist", "plist"),
                      entry("Contents/Resources/a.dat", "")}};
  write(live / "Contents/MacOS/Quorvander", "exe-bytes");
  write(live / "Contents/Info.plist", "plist");
  write(live / "Contents/Resources/a.dat", "");
  testkit::LogRecorder records;

  ASSERT_TRUE(install::materialize_tree(tree, live, staging, fresh));

  // An equal inode shows a hard link, where comparing bytes would also accept a copy. The empty
  // file is held to the same rule.
  for (const auto& e : tree.files) EXPECT_EQ(inode(fresh / e.path), inode(live / e.path)) << e.path;
  // The mode comes from the entry, since a file created through ofstream has no execute bit. As
  // the inode is shared, the live file gets this mode as well.
  EXPECT_EQ(fs::status(fresh / "Contents/MacOS/Quorvander").permissions() & fs::perms::all,
            static_cast<fs::perms>(0755));
  EXPECT_THAT(records.lines(), Contains("INFO app_lib::install tree: assembled 3 files: 3 linked from the live copy, 0 from staging"));
}

TEST_F(TreeTest, ChangedFilesComeFromStagingAndStaleOutputIsDropped) {
  const std::string v2 = "new-exe";
  // The three entries take three ways: bin/game from staging, lib/same.so from the live tree, and
  // ../escape nowhere. Nothing is staged for the last, so it has to be passed over before a blob
  // is looked up, or the call would fail.
  const TreeRef tree{"Quorvander.app", "t", 0,
                     {entry("bin/game", v2, 0700), entry("lib/same.so", "same"), entry("../escape", "x")}};
  write(live / "bin/game", "old-exe");  // same length, other digest
  write(live / "lib/same.so", "same");
  write(fresh / "leftover", "from a failed assembly");
  stage(v2);
  testkit::LogRecorder records;

  ASSERT_TRUE(install::materialize_tree(tree, live, staging, fresh));

  EXPECT_EQ(read(fresh / "bin/game"), v2);
  // The assembled file must not share an inode with the staged blob, because a mode or content
  // change through one name would then show through the other.
  EXPECT_NE(inode(fresh / "bin/game"), inode(staging / sha256_hex(v2)));
  EXPECT_EQ(read(live / "bin/game"), "old-exe");
  EXPECT_EQ(fs::status(fresh / "bin/game").permissions() & fs::perms::all, static_cast<fs::perms>(0700));
  EXPECT_EQ(inode(fresh / "lib/same.so"), inode(live / "lib/same.so"));
  EXPECT_FALSE(fs::exists(fresh / "leftover"));
  // This is where fresh joined with ../escape would land, one level above the new folder.
  EXPECT_FALSE(fs::exists(root / "game" / "escape"));
  EXPECT_THAT(records.lines(), Contains("DEBUG app_lib::install tree: bin/game <- staged blob " + sha256_hex(v2) + " (7 bytes)"));
  // The total counts listed entries, not files written: 1 linked and 1 staged still give 3,
  // because the entry that was passed over is included.
  EXPECT_THAT(records.lines(), Contains("INFO app_lib::install tree: assembled 3 files: 1 linked from the live copy, 1 from staging"));
}

TEST_F(TreeTest, AFileWithoutLiveCopyOrStagedBlobFails) {
  // The live file holds v1 and the manifest wants v2, with nothing staged. The assembly has to
  // fail rather than fall back on the outdated live file.
  const TreeRef tree{"Quorvander.app", "t", 0, {entry("bin/game", "v2")}};
  write(live / "bin/game", "v1");

  auto result = install::materialize_tree(tree, live, staging, fresh);

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "io: tree file bin/game has no staged blob " + sha256_hex("v2"));
}

TEST_F(TreeTest, APathListedTwiceNeverWritesThroughTheLiveFile) {
  // The first entry links the live file; the second must replace that name, not fill it.
  const TreeRef tree{"Quorvander.app", "t", 0, {entry("bin/game", "v1"), entry("bin/game", "v2-longer")}};
  write(live / "bin/game", "v1");
  stage("v2-longer");

  ASSERT_TRUE(install::materialize_tree(tree, live, staging, fresh));

  EXPECT_EQ(read(live / "bin/game"), "v1");
  EXPECT_EQ(read(fresh / "bin/game"), "v2-longer");
}

TEST_F(TreeTest, LiveFilesAreCopiedWhenTheyCannotBeLinked) {
  // A live tree on another file system cannot be hard-linked into the new folder.
  const fs::path elsewhere = fs::path("/dev/shm") / ("quor-tree-live-" + std::to_string(::getpid()));
  struct stat a {}, b {};
  // Differing device numbers mean differing file systems. If they are equal, hard links would
  // succeed and the copying path would not be exercised, so the test is skipped.
  if (::stat("/dev/shm", &a) != 0 || ::stat(root.parent_path().c_str(), &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "needs /dev/shm on a file system of its own";
  fs::remove_all(elsewhere);
  write(elsewhere / "bin/game", "exe");
  fs::create_directories(live.parent_path());
  // Only the live folder itself is a link here; the files below it are regular ones that live on
  // the other file system.
  fs::create_directory_symlink(elsewhere, live);
  const TreeRef tree{"Quorvander.app", "t", 0, {entry("bin/game", "exe")}};
  testkit::LogRecorder records;

  auto result = install::materialize_tree(tree, live, staging, fresh);
  // Cleaned up before the assertion, because a failing ASSERT leaves the test at once and would
  // leave the folder behind in /dev/shm.
  fs::remove_all(elsewhere);

  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(read(fresh / "bin/game"), "exe");
  // The log line counts a copied live file as linked; what it tells apart is the source, live tree
  // or staging.
  EXPECT_THAT(records.lines(), Contains("INFO app_lib::install tree: assembled 1 files: 1 linked from the live copy, 0 from staging"));
}

// A live file replaced by a link to a file elsewhere, holding the very bytes listed, must not be
// linked into the new tree: the mode set on it would change the file the link points to.
TEST_F(TreeTest, ALinkInTheLiveTreeIsReplacedAndWhatItPointsToKeepsItsMode) {
  const fs::path outside = root / "outside" / "exe";
  write(outside, "exe");
  fs::permissions(outside, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directories(live / "bin");
  fs::create_symlink(outside, live / "bin/game");
  // The blob is needed even though the link leads to the right bytes, since the link is not
  // accepted as a source.
  stage("exe");
  const TreeRef tree{"Quorvander.app", "t", 0, {entry("bin/game", "exe", 0755)}};

  ASSERT_TRUE(install::materialize_tree(tree, live, staging, fresh));

  EXPECT_EQ(fs::status(outside).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::is_symlink(fresh / "bin/game"));
  EXPECT_EQ(read(fresh / "bin/game"), "exe");
  EXPECT_EQ(fs::status(fresh / "bin/game").permissions(), static_cast<fs::perms>(0755));
  EXPECT_NE(inode(fresh / "bin/game"), inode(outside));

  // A link in the assembled folder fails the verification like a missing file.
  fs::remove(fresh / "bin/game");
  // The link leads to the very bytes listed, so a verification that followed it would pass.
  fs::create_symlink(outside, fresh / "bin/game");
  auto verified = install::verify_tree(tree, fresh);
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error().text(),
            "hash mismatch for bin/game: manifest says " + sha256_hex("exe") + ", downloaded bytes are missing");
}

TEST_F(TreeTest, VerificationNamesTheFirstFileThatDiffers) {
  // No row ever lays out /abs, yet the first row passes: an absolute path is left out of the
  // verification. Files that are not listed do not fail it either.
  const TreeRef tree{"Quorvander.app", "t", 0, {entry("a", "aaa"), entry("b", "bbb"), entry("/abs", "x")}};
  struct Case {
    std::map<std::string, std::string> files;
    std::string error;  // empty: passes
  };
  // In the last row aXa has the same length as aaa, so the digest alone gives the difference away.
  // An absent file and a changed one get different endings in the message.
  const Case cases[] = {
      {{{"a", "aaa"}, {"b", "bbb"}}, ""},
      {{{"a", "aaa"}, {"b", "bbb"}, {"extra", "not listed"}}, ""},
      {{{"a", "aaa"}}, "hash mismatch for b: manifest says " + sha256_hex("bbb") + ", downloaded bytes are missing"},
      {{{"a", "aXa"}, {"b", "bbb"}},
       "hash mismatch for a: manifest says " + sha256_hex("aaa") + ", downloaded bytes are " + sha256_hex("aXa")},
  };
  for (const auto& c : cases) {
    // Each row starts from an empty folder, or files of an earlier row would hide that one is
    // absent.
    fs::remove_all(fresh);
    fs::create_directories(fresh);
    for (const auto& [name, bytes] : c.files) write(fresh / name, bytes);
    auto result = install::verify_tree(tree, fresh);
    EXPECT_EQ(result ? std::string() : result.error().text(), c.error);
  }
}

// The sibling folders before and after one operation, each named by its suffix and holding a
// marker that says which tree it is.
// Swap: the new tree swapped in and, as once the release is recorded, the replaced one retained;
// SwapIn: the first step alone.
enum class Op { Swap, SwapIn, SwapKeep, SwapFromNowhere, Recover, RecoverRecorded, Rollback };

// The maps go from suffix to marker, with the empty suffix standing for the live folder. An empty
// error means that the operation succeeds.
struct Cycle {
  const char* name;
  std::map<std::string, std::string> before;
  Op op;
  std::map<std::string, std::string> after;
  std::string error;
};

class TreeCycle : public TreeTest {
 protected:
  void lay_out(const std::map<std::string, std::string>& trees) {
    // An empty marker lays out an empty folder.
    for (const auto& [suffix, marker] : trees) {
      if (marker.empty()) fs::create_directories(install::with_suffix(live, suffix));
      else write(install::with_suffix(live, suffix) / "marker", marker);
    }
  }
  // Reports just the five suffixes the cycle uses. A folder without a marker still shows up, as
  // "(no marker)", so a leftover empty .old cannot pass for an absent one.
  std::map<std::string, std::string> look() {
    std::map<std::string, std::string> seen;
    for (const char* suffix : {"", ".new", ".old", ".prev", ".broken"}) {
      const fs::path folder = install::with_suffix(live, suffix);
      if (fs::exists(folder)) seen[suffix] = read(folder / "marker").value_or("(no marker)");
    }
    return seen;
  }
  // Each row: the sibling folders before a recovery, and what the recovery leaves.
  template <std::size_t N>
  void expect_recovery(const std::map<std::string, std::string> (&cases)[N][2]) {
    // Every row gets a new game folder, so rows do not depend on their order.
    for (const auto& [before, after] : cases) {
      fs::remove_all(root / "game");
      fs::create_directories(root / "game");
      lay_out(before);
      install::recover_interrupted_swap(live);
      EXPECT_EQ(look(), after);
    }
  }
};

TEST_F(TreeCycle, SiblingFoldersMoveAsTheCycleSays) {
  // An .old folder marks a swap that is not finished. Take live v2, .prev v1 and .new v3: swapping
  // in gives live v3, .old v2 and .prev v1, and retaining then turns .old into .prev v2 and drops
  // v1. Recovery without a record puts .old back as the live tree; with a record it finishes the
  // retaining. An empty .old stands for a swap that replaced nothing, so undoing it leaves no live
  // tree.
  const Cycle cycles[] = {
      {"first install", {{".new", "v1"}}, Op::Swap, {{"", "v1"}}, ""},
      {"update keeps the former tree", {{"", "v1"}, {".new", "v2"}}, Op::Swap, {{"", "v2"}, {".prev", "v1"}}, ""},
      {"second swap replaces the previous tree",
       {{"", "v2"}, {".prev", "v1"}, {".new", "v3"}},
       Op::Swap,
       {{"", "v3"}, {".prev", "v2"}},
       ""},
      {"stale old from an earlier cut is dropped",
       {{"", "v2"}, {".old", "v0"}, {".new", "v3"}},
       Op::Swap,
       {{"", "v3"}, {".prev", "v2"}},
       ""},
      {"swapped in, the replaced tree waits for the record",
       {{"", "v2"}, {".prev", "v1"}, {".new", "v3"}},
       Op::SwapIn,
       {{"", "v3"}, {".old", "v2"}, {".prev", "v1"}},
       ""},
      {"failed rename of the new tree restores the live one",
       {{"", "v1"}, {".prev", "v0"}},
       Op::SwapFromNowhere,
       {{"", "v1"}, {".prev", "v0"}},
       "io: No such file or directory (os error 2)"},
      {"roll-back", {{"", "v2"}, {".prev", "v1"}, {".broken", "junk"}}, Op::Rollback, {{"", "v1"}}, ""},
      {"roll-back without a previous tree",
       {{"", "v2"}},
       Op::Rollback,
       {{"", "v2"}},
       "io: no retained previous version to roll back to"},
      {"a swap within one version keeps the previous tree",
       {{"", "damaged v2"}, {".prev", "v1"}, {".new", "v2"}},
       Op::SwapKeep,
       {{"", "v2"}, {".prev", "v1"}},
       ""},
      {"first install within one version", {{".new", "v1"}}, Op::SwapKeep, {{"", "v1"}}, ""},
      // Cut short before the release was recorded: undone, so the live tree is the recorded one
      // and X.prev still the one its record names.
      {"killed between the swap's renames", {{".old", "v1"}, {".new", "v2"}, {".prev", "v0"}}, Op::Recover,
       {{"", "v1"}, {".prev", "v0"}}, ""},
      {"killed after both renames", {{"", "v2"}, {".old", "v1"}, {".prev", "v0"}}, Op::Recover,
       {{"", "v1"}, {".prev", "v0"}}, ""},
      {"killed undoing, between its renames", {{".new", "v2"}, {".old", "v1"}}, Op::Recover, {{"", "v1"}}, ""},
      {"killed after the previous tree was dropped", {{"", "v2"}, {".old", "v1"}}, Op::Recover, {{"", "v1"}}, ""},
      {"only the old tree is left", {{".old", "v1"}}, Op::Recover, {{"", "v1"}}, ""},
      {"a first install cut short goes back to nothing", {{"", "v1"}, {".old", ""}}, Op::Recover, {}, ""},
      // Cut short after the release was recorded: finished, the replaced tree retained.
      {"recorded, previous tree not yet retained", {{"", "v2"}, {".old", "v1"}, {".prev", "v0"}},
       Op::RecoverRecorded, {{"", "v2"}, {".prev", "v1"}}, ""},
      {"recorded first install", {{"", "v1"}, {".old", ""}, {".prev", "v0"}}, Op::RecoverRecorded,
       {{"", "v1"}}, ""},
      {"half deleted tree under the trash name", {{"", "v1"}, {".broken", "half"}, {".prev", "v0"}}, Op::Recover,
       {{"", "v1"}, {".prev", "v0"}}, ""},
      {"leftovers beside a live tree", {{"", "v1"}, {".new", "half"}, {".prev", "v0"}}, Op::Recover,
       {{"", "v1"}, {".prev", "v0"}}, ""},
      {"nothing there", {}, Op::Recover, {}, ""},
  };
  for (const Cycle& c : cycles) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root / "game");
    fs::create_directories(root / "game");
    lay_out(c.before);
    std::string error;
    switch (c.op) {
      case Op::Swap:
        // Retaining is a separate step that follows a successful swap only. Until it runs, the
        // replaced tree waits as .old and the swap can still be undone.
        if (auto r = install::swap_in_tree(live, fresh, install::PreviousTree::Retain); !r)
          error = r.error().text();
        else
          install::retain_replaced_tree(live);
        break;
      case Op::SwapIn:
        if (auto r = install::swap_in_tree(live, fresh, install::PreviousTree::Retain); !r) error = r.error().text();
        break;
      case Op::SwapFromNowhere:
        // The source folder does not exist, so its rename fails. The live tree must be in place
        // afterwards and .prev untouched.
        if (auto r = install::swap_in_tree(live, root / "game" / "absent", install::PreviousTree::Retain); !r)
          error = r.error().text();
        break;
      case Op::SwapKeep:
        // Keep drops the replaced tree and leaves .prev alone, so the damaged v2 does not push out
        // v1 as the version to roll back to.
        if (auto r = install::swap_in_tree(live, fresh, install::PreviousTree::Keep); !r) error = r.error().text();
        break;
      case Op::Recover:
        // Without the second argument the release counts as not recorded, and a swap found half
        // done is undone.
        install::recover_interrupted_swap(live);
        break;
      case Op::RecoverRecorded:
        install::recover_interrupted_swap(live, true);
        break;
      case Op::Rollback:
        if (auto r = install::rollback_tree(live); !r) error = r.error().text();
        break;
    }
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(look(), c.after);
  }
}

TEST_F(TreeCycle, RecoveredCutSwapNeverKeepsTheFormerTreeForRollBack) {
  // The second recovery must find nothing left to do. v1 returns to the live name and v2 is
  // dropped, not kept as .prev, so there is nothing to roll back to.
  lay_out({{".old", "v1"}, {".new", "v2"}});
  install::recover_interrupted_swap(live);
  install::recover_interrupted_swap(live);
  EXPECT_EQ(look(), (std::map<std::string, std::string>{{"", "v1"}}));
  EXPECT_FALSE(install::can_roll_back(live));
}

TEST_F(TreeCycle, RollBackIsRefusedAfterARollBackUntilTheNextSwap) {
  lay_out({{"", "v1"}, {".new", "v2"}});
  ASSERT_TRUE(install::swap_in_tree(live, fresh, install::PreviousTree::Retain));
  install::retain_replaced_tree(live);
  EXPECT_TRUE(install::can_roll_back(live));
  // The roll-back uses up .prev and drops v2 instead of retaining it. A second one therefore has
  // no source and fails, rather than switching forward to v2 again.
  ASSERT_TRUE(install::rollback_tree(live));
  EXPECT_EQ(look(), (std::map<std::string, std::string>{{"", "v1"}}));
  EXPECT_FALSE(install::can_roll_back(live));
  EXPECT_FALSE(install::rollback_tree(live));
}

TEST_F(TreeCycle, FailedSwapAcrossFileSystemsLeavesBothTreesAlone) {
  const fs::path elsewhere = fs::path("/dev/shm") / ("quor-tree-new-" + std::to_string(::getpid()));
  struct stat a {}, b {};
  if (::stat("/dev/shm", &a) != 0 || ::stat(root.parent_path().c_str(), &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "needs /dev/shm on a file system of its own";
  lay_out({{"", "v1"}});
  // A rename cannot cross file systems, so moving this tree to the live name has to fail.
  write(elsewhere / "marker", "v2");

  auto result = install::swap_in_tree(live, elsewhere, install::PreviousTree::Retain);

  EXPECT_FALSE(result);
  // look would also show a leftover .old, so this proves that the live tree is back under its own
  // name with nothing beside it.
  EXPECT_EQ(look(), (std::map<std::string, std::string>{{"", "v1"}}));
  EXPECT_EQ(read(elsewhere / "marker"), "v2");
  // The checks above are EXPECTs, which do not end the test, so the folder is removed even when
  // one of them fails.
  fs::remove_all(elsewhere);
}

}  // namespace

namespace {

// A roll-back killed after moving the live tree aside leaves it as .broken; the recovery of the
// next run clears it whether or not the live tree is there, and touches nothing else.
TEST_F(TreeCycle, RecoveryClearsWhatACutRollBackLeft) {
  // The first row has neither a live tree nor an .old: .prev stays where it is and is not made
  // live. In the third row the interrupted swap is undone as well, which brings v3 back.
  const std::map<std::string, std::string> cases[][2] = {
      {{{".prev", "v1"}, {".broken", "v2"}}, {{".prev", "v1"}}},
      {{{"", "v1"}, {".broken", "v2"}}, {{"", "v1"}}},
      {{{".old", "v3"}, {".broken", "v2"}, {".prev", "v1"}}, {{"", "v3"}, {".prev", "v1"}}},
  };
  expect_recovery(cases);
}

}  // namespace

namespace {

// With no swap begun (no .old), a .new beside a missing live tree is an assembly that was cut
// short before its verification: the recovery drops it instead of making it live.
TEST_F(TreeCycle, AnUnverifiedAssemblyIsNeverMadeLive) {
  // The .old folder makes the difference. Without it .new is dropped, and a .prev beside it is not
  // promoted either; with it, the tree that was live before comes back.
  const std::map<std::string, std::string> cases[][2] = {
      {{{".new", "half"}}, {}},
      {{{".new", "half"}, {".prev", "v1"}}, {{".prev", "v1"}}},
      // A swap cut short before its release was recorded is undone: the record names v1.
      {{{".new", "v2"}, {".old", "v1"}}, {{"", "v1"}}},
  };
  expect_recovery(cases);
}

}  // namespace
