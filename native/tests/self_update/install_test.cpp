/*
 * Checks the step of the updater that puts an archive's contents in place of an installed bundle.
 * The tests built on BundleFixture start from a small old bundle in a temporary folder, run a
 * self_update operation on it, then compare the tree inside the bundle, the names beside it and,
 * where they matter, the permission bits. Archives are built in memory from Entry lists, so a test
 * can hold paths and file types that an ordinary tar run would not produce. The names beside the
 * bundle count as much as its contents, because staging folders, the kept bundle and downloads
 * appear there.
 */
#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <string_view>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "self_update/archive_file.h"
#include "self_update/bundle.h"
#include "self_update/install.h"
#include "self_update/kept_bundle.h"

namespace {

namespace fs = std::filesystem;
using selfupdate_test::Entry;
using selfupdate_test::read_file;
using selfupdate_test::tar_gz;
using selfupdate_test::TempDir;
using selfupdate_test::tree_of;
using selfupdate_test::write_file;
using Tree = std::map<std::string, std::string>;

// The span owns nothing and points into `s`. Passing a temporary, as in bytes(tar_gz(...)), works
// because the string lives until the end of that full expression; a span stored from one would
// dangle.
std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The program the restart runs, inside the bundles these tests lay out.
const fs::path kProgram = "Contents/MacOS/QuorvanderLauncher";

// The running bundle as a test lays it out, beside which the update folders appear.
struct BundleFixture : ::testing::Test {
  TempDir dir;
  // Built from `dir`, so it must stay declared after it: members are initialised in declaration
  // order.
  fs::path bundle = dir.path() / "Quorvander.app";
  void SetUp() override {
    write_file(bundle / "Contents/MacOS/QuorvanderLauncher", "old program");
    write_file(bundle / "Contents/Info.plist", "old plist");
    write_file(bundle / "Contents/Resources/stale.txt", "only in the old bundle");
  }
  // Lists hidden names too, and the bundle itself. directory_iterator promises no order, hence the
  // sort; it compares bytes, so expected lists put names with a leading dot first and
  // `Quorvander.app` before `outside`.
  std::vector<std::string> siblings() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Must match what SetUp writes. The new archives have no stale.txt, so an install that merged
  // into the old folder instead of replacing it would show up as an extra entry.
  const Tree old_tree = {{"Contents/MacOS/QuorvanderLauncher", "old program"},
                         {"Contents/Info.plist", "old plist"},
                         {"Contents/Resources/stale.txt", "only in the old bundle"}};
};

// The two link kinds name their targets differently: the symlink's is relative to the folder it
// lies in, the hard link's is a full path within the archive, top folder included.
const std::vector<Entry> kNewBundle = {
    {Entry::Dir, "Quorvander.app/", "", 0755},
    {Entry::Dir, "Quorvander.app/Contents/", "", 0755},
    {Entry::Dir, "Quorvander.app/Contents/MacOS", "", 0755},
    {Entry::File, "Quorvander.app/Contents/MacOS/QuorvanderLauncher", "new program", 0755},
    {Entry::File, "Quorvander.app/Contents/Info.plist", "new plist", 0644},
    {Entry::Symlink, "Quorvander.app/Contents/Current", "MacOS", 0777},
    {Entry::Hardlink, "Quorvander.app/Contents/Launcher-copy", "Quorvander.app/Contents/Info.plist", 0644},
};
// The same bundle as tree_of reports it: the archive's top folder is gone, folders have no entries
// of their own, and the hard link reads as a regular file with the content of Info.plist.
const Tree kNewTree = {{"Contents/MacOS/QuorvanderLauncher", "new program"},
                       {"Contents/Info.plist", "new plist"},
                       {"Contents/Current", "-> MacOS"},
                       {"Contents/Launcher-copy", "new plist"}};

TEST_F(BundleFixture, InstallSwapsInTheArchiveContentsAndKeepsTheOldBundleBeside) {
  ASSERT_TRUE(self_update::install_bundle(bytes(tar_gz(kNewBundle)), bundle, kProgram).has_value());
  EXPECT_EQ(tree_of(bundle), kNewTree);
  EXPECT_EQ(siblings(), (std::vector<std::string>{".Quorvander.app.previous", "Quorvander.app"}));
  // The old bundle must survive the swap whole, since it is what a failed restart falls back to.
  EXPECT_EQ(tree_of(self_update::previous_bundle(bundle)), old_tree);

  // A launcher started from the new bundle is done with the old one.
  self_update::settle_after_start(bundle);
  EXPECT_EQ(siblings(), std::vector<std::string>{"Quorvander.app"});
  struct stat program {};
  ASSERT_EQ(::stat((bundle / "Contents/MacOS/QuorvanderLauncher").c_str(), &program), 0);
  EXPECT_EQ(program.st_mode & 0777, 0755u);
}

TEST_F(BundleFixture, TopFolderNameDoesNotMatterAndTheBundleKeepsItsPermissions) {
  ::chmod(bundle.c_str(), 0751);
  // No entry for the top folder itself, so the archive offers no mode for it. The unusual 0751 set
  // above can therefore only have come from the bundle being replaced.
  auto archive = tar_gz({{Entry::File, "whatever-name/Contents/MacOS/QuorvanderLauncher", "new", 0755}});
  ASSERT_TRUE(self_update::install_bundle(bytes(archive), bundle, kProgram).has_value());
  EXPECT_EQ(tree_of(bundle), (Tree{{"Contents/MacOS/QuorvanderLauncher", "new"}}));
  struct stat info {};
  ASSERT_EQ(::stat(bundle.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0751u);
}

TEST_F(BundleFixture, SetIdAndStickyBitsAreDroppedAndInsideLinksKept) {
  // Each special bit appears on something checked below: 07755 on a folder carries set-user,
  // set-group and sticky at once, 04755 and 02711 one each on files. The links use `..` but stay
  // inside: `../setuid` from Contents/Resources is Contents/setuid, and `./../Resources/.` is the
  // Resources folder itself.
  auto archive = tar_gz({{Entry::Dir, "Quorvander.app/", "", 01755},
                         {Entry::Dir, "Quorvander.app/Contents/", "", 07755},
                         {Entry::File, "Quorvander.app/Contents/MacOS/QuorvanderLauncher", "p", 0755},
                         {Entry::File, "Quorvander.app/Contents/setuid", "u", 04755},
                         {Entry::File, "Quorvander.app/Contents/setgid", "g", 02711},
                         {Entry::Symlink, "Quorvander.app/Contents/Resources/up", "../setuid", 0777},
                         {Entry::Symlink, "Quorvander.app/Contents/Resources/here", "./../Resources/.", 0777}});
  ASSERT_TRUE(self_update::install_bundle(bytes(archive), bundle, kProgram).has_value());
  // Link targets are kept as written in the archive, not normalised.
  EXPECT_EQ(tree_of(bundle), (Tree{{"Contents/MacOS/QuorvanderLauncher", "p"},
                                   {"Contents/setuid", "u"},
                                   {"Contents/setgid", "g"},
                                   {"Contents/Resources/up", "-> ../setuid"},
                                   {"Contents/Resources/here", "-> ./../Resources/."}}));
  // Only the special bits go, the ordinary ones stay: 07755 becomes 0755, 04755 becomes 0755 and
  // 02711 becomes 0711.
  const struct {
    const char* path;
    unsigned mode;
  } cases[] = {{"Contents", 0755}, {"Contents/setuid", 0755}, {"Contents/setgid", 0711}};
  for (const auto& c : cases) {
    struct stat st {};
    ASSERT_EQ(::lstat((bundle / c.path).c_str(), &st), 0) << c.path;
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.path;
  }
}

TEST_F(BundleFixture, UnsafeArchivesAreRefusedWithNothingWrittenAndTheBundleUnchanged) {
  // `error_part` is a piece of the expected message, so a case passes only when the archive is
  // refused for the intended reason and not by some other check.
  struct Case {
    std::string name;
    std::vector<Entry> entries;
    std::string error_part;
  };
  // The symlink cases aim at the real `outside` folder beside the bundle. From Contents,
  // `../../outside` climbs one level too many; with the name `Contents//./up`, counting the empty
  // and `.` pieces as folders would make that climb look harmless. With `here` pointing to `.`,
  // the text `here/../outside` seems to stay inside, but on disk `here` is the bundle itself, so
  // `..` leaves it. The first case puts a good entry before the bad one, so refusal must also undo
  // what was already unpacked.
  const std::vector<Case> cases = {
      {"dot-dot entry",
       {{Entry::File, "Quorvander.app/Contents/ok", "fine"}, {Entry::File, "Quorvander.app/../../escaped", "bad"}},
       "outside the bundle"},
      {"dot-dot inside", {{Entry::File, "Quorvander.app/Contents/../../../escaped", "bad"}}, "outside the bundle"},
      {"absolute entry", {{Entry::File, "/tmp/escaped", "bad"}}, "absolute path"},
      {"write through a symlink",
       {{Entry::Symlink, "Quorvander.app/out", "Contents", 0777}, {Entry::File, "Quorvander.app/out/escaped", "bad"}},
       "symlink"},
      {"symlink to an absolute path", {{Entry::Symlink, "Quorvander.app/etc", "/etc", 0777}}, "leading outside"},
      {"symlink climbing out", {{Entry::Symlink, "Quorvander.app/Contents/up", "../../outside", 0777}},
       "leading outside"},
      {"symlink climbing out from a name with empty pieces",
       {{Entry::Symlink, "Quorvander.app/Contents//./up", "../../outside", 0777}}, "leading outside"},
      {"symlink climbing out behind another link",
       {{Entry::Symlink, "Quorvander.app/here", ".", 0777}, {Entry::Symlink, "Quorvander.app/out", "here/../outside", 0777}},
       "leading outside"},
      {"device file", {{Entry::CharDevice, "Quorvander.app/null", "", 0666}}, "not a file, a folder or a symbolic link"},
      {"FIFO", {{Entry::Fifo, "Quorvander.app/pipe", "", 0644}}, "not a file, a folder or a symbolic link"},
      {"two top-level folders",
       {{Entry::Dir, "Quorvander.app/", "", 0755}, {Entry::File, "Quorvander.app/a", "a"},
        {Entry::Dir, "Other/", "", 0755}, {Entry::File, "Other/b", "b"}},
       "holds `Other` beside its top-level folder `Quorvander.app`"},
      {"a top-level file after the folder",
       {{Entry::Dir, "Quorvander.app/", "", 0755}, {Entry::File, "README", "read me"}}, "holds `README` beside"},
      {"a top-level file first", {{Entry::File, "README", "read me"}, {Entry::File, "Quorvander.app/a", "a"}},
       "holds `README` at its top level"},
      {"hard link out of the bundle", {{Entry::Hardlink, "Quorvander.app/leak", "../outside/secret"}},
       "outside the bundle"},
      {"not a tar", {}, "update archive"},
  };
  // Gives the escaping links a real target, so a link that got through would reach an existing
  // file instead of failing for lack of one.
  fs::create_directories(dir.path() / "outside");
  write_file(dir.path() / "outside/secret", "secret");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty entry list marks the case whose input is not a gzip tar at all.
    std::string archive = c.entries.empty() ? std::string("not an archive") : tar_gz(c.entries);
    auto installed = self_update::install_bundle(bytes(archive), bundle, kProgram);
    ASSERT_FALSE(installed.has_value());
    EXPECT_NE(installed.error().find(c.error_part), std::string::npos) << installed.error();
    EXPECT_EQ(tree_of(bundle), old_tree);
    EXPECT_EQ(tree_of(dir.path() / "outside"), (Tree{{"secret", "secret"}}));
    // No staging folder, kept bundle or escaped file may remain. The bundle and `outside` persist
    // across the loop, so something left by one case would also fail the later ones.
    EXPECT_EQ(siblings(), (std::vector<std::string>{"Quorvander.app", "outside"}));
    EXPECT_FALSE(fs::exists("/tmp/escaped"));
  }
}

TEST_F(BundleFixture, RenameFallbackReplacesTheBundleAndKeepsTheOld) {
  fs::path fresh = dir.path() / "fresh";
  write_file(fresh / "Contents/MacOS/QuorvanderLauncher", "new");
  // Called directly, so the rename path is tested whether or not an install on this system would
  // take it. `fresh` is moved, not copied, which is why it is absent from the names below.
  ASSERT_TRUE(self_update::replace_by_renames(fresh, bundle, dir.path() / "kept").has_value());
  EXPECT_EQ(tree_of(bundle), (Tree{{"Contents/MacOS/QuorvanderLauncher", "new"}}));
  EXPECT_EQ(tree_of(dir.path() / "kept"), old_tree);
  EXPECT_EQ(siblings(), (std::vector<std::string>{"Quorvander.app", "kept"}));
}

TEST_F(BundleFixture, RenameFallbackPutsTheOldBundleBackWhenTheNewOneCannotMove) {
  // `missing` is never created, so the new bundle cannot be moved in. The old one must end up at
  // its own path again, with no `kept` left over.
  auto replaced = self_update::replace_by_renames(dir.path() / "missing", bundle, dir.path() / "kept");
  ASSERT_FALSE(replaced.has_value());
  EXPECT_NE(replaced.error().find("could not put the new bundle in place"), std::string::npos) << replaced.error();
  EXPECT_EQ(tree_of(bundle), old_tree);
  EXPECT_EQ(siblings(), std::vector<std::string>{"Quorvander.app"});
}

TEST_F(BundleFixture, ExchangeSwapsTwoFolders) {
  fs::path fresh = dir.path() / "fresh";
  write_file(fresh / "new.txt", "n");
  // Both paths still exist afterwards with their contents traded, unlike the rename route, which
  // needs a third name for the old bundle.
  ASSERT_TRUE(self_update::exchange_folders(fresh, bundle).has_value());
  EXPECT_EQ(tree_of(bundle), (Tree{{"new.txt", "n"}}));
  EXPECT_EQ(tree_of(fresh), old_tree);
}

TEST(BundleTarget, IsTheRunningProgramsBundleOrTheNamedFolder) {
  // The test program lies in build/bin among others: no bundle of its own.
  auto own = self_update::bundle_target(std::nullopt);
  ASSERT_FALSE(own.has_value());
  EXPECT_NE(own.error().find("is not inside an application bundle"), std::string::npos) << own.error();
  EXPECT_NE(own.error().find(fs::read_symlink("/proc/self/exe").string()), std::string::npos) << own.error();

  // A named folder is replaced as given; the program started afterwards is its own.
  auto named = self_update::bundle_target(fs::path("/opt/quorvander-launcher"));
  ASSERT_TRUE(named.has_value()) << named.error();
  EXPECT_EQ(named->folder, fs::path("/opt/quorvander-launcher"));
  // The program of a named folder is a file with the folder's own name directly inside it, not one
  // under Contents/MacOS.
  EXPECT_EQ(named->program, fs::path("/opt/quorvander-launcher/quorvander-launcher"));
  // The trailing slash matters: the last component of such a std::filesystem path is empty, so the
  // program name has to come from the piece before it. The relative path is also made absolute
  // against the current folder.
  auto relative = self_update::bundle_target(fs::path("apps/quorvander-launcher/"));
  ASSERT_TRUE(relative.has_value()) << relative.error();
  EXPECT_EQ(relative->program, fs::current_path() / "apps/quorvander-launcher/quorvander-launcher");
}

}  // namespace

namespace {

// A killed update leaves its temporary folder beside the bundle; the next install clears such
// folders and leaves everything else there alone.
TEST_F(BundleFixture, LeftoversOfAKilledUpdateAreClearedByTheNext) {
  // Only the first two should go: folders named for this bundle with `update-` or `old-` and six
  // characters. The others each miss one condition: seven characters in `toolong`, another
  // bundle's name, and a plain file where a folder is expected.
  write_file(dir.path() / ".Quorvander.app.update-a1B2c3/Contents/MacOS/QuorvanderLauncher", "half new");
  write_file(dir.path() / ".Quorvander.app.old-Zz9yY8/Contents/Info.plist", "old bundle");
  write_file(dir.path() / ".Quorvander.app.update-toolong/kept", "not ours");
  write_file(dir.path() / ".Other.app.update-a1B2c3/kept", "another bundle's");
  write_file(dir.path() / ".Quorvander.app.update-q1w2e3", "a file, not ours");

  ASSERT_TRUE(self_update::install_bundle(bytes(tar_gz(kNewBundle)), bundle, kProgram).has_value());

  EXPECT_EQ(tree_of(bundle), kNewTree);
  EXPECT_EQ(siblings(), (std::vector<std::string>{".Other.app.update-a1B2c3", ".Quorvander.app.previous",
                                                  ".Quorvander.app.update-q1w2e3", ".Quorvander.app.update-toolong",
                                                  "Quorvander.app"}));
}

// The same for the download file of an apply killed mid-download: only plain files of that
// template go, and the new download is the one file added.
TEST_F(BundleFixture, LeftoverDownloadsAreClearedByTheNextDownload) {
  write_file(dir.path() / ".Quorvander.app.download-a1B2c3", "half an archive");
  write_file(dir.path() / ".Quorvander.app.download-toolong", "not ours");
  write_file(dir.path() / ".Quorvander.app.download-d1r2c3/kept", "a folder, not ours");
  write_file(dir.path() / ".Other.app.download-a1B2c3", "another bundle's");
  write_file(dir.path() / "elsewhere", "a link's target");
  fs::create_symlink("elsewhere", dir.path() / ".Quorvander.app.download-l1n2k3");
  // Must stay sorted in byte order, since set_difference requires it and the list is also compared
  // directly with siblings().
  const std::vector<std::string> kept = {".Other.app.download-a1B2c3",     ".Quorvander.app.download-d1r2c3",
                                         ".Quorvander.app.download-l1n2k3", ".Quorvander.app.download-toolong",
                                         "Quorvander.app",                  "elsewhere"};
  {
    // Scoped so that the object is destroyed before the final check, which expects its download
    // file to be gone with it.
    self_update::ArchiveFile file;
    ASSERT_TRUE(file.create_beside(bundle).has_value());
    std::vector<std::string> added;
    std::ranges::set_difference(siblings(), kept, std::back_inserter(added));
    // One added name also proves that the a1B2c3 leftover went; had it stayed, there would be two,
    // as it is not in `kept`.
    ASSERT_EQ(added.size(), 1u);
    EXPECT_TRUE(added[0].starts_with(".Quorvander.app.download-")) << added[0];
    EXPECT_NE(added[0], ".Quorvander.app.download-a1B2c3");
    // Same length as the leftover's name means six characters after the dash, the form a later
    // cleanup recognises.
    EXPECT_EQ(added[0].size(), std::string_view(".Quorvander.app.download-a1B2c3").size());
  }
  EXPECT_EQ(siblings(), kept);
  EXPECT_EQ(read_file(dir.path() / "elsewhere"), "a link's target");
}

}  // namespace
