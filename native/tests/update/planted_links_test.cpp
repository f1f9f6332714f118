// A link planted where the launcher writes a file must never carry the write (or a permission
// change) to the file it points to outside the install root; links the player made for whole
// folders, to move the game to another disk, keep working.
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/awaited.h"
#include "support/file_tree.h"
#include "support/install_fixture.h"
#include "update/check.h"
#include "update/run.h"

namespace {

namespace fs = std::filesystem;
using testkit::InstallFixture;
using testkit::ReleaseSpec;

// Returns a reference into `files`, so the vector must outlive the result. An unknown path records
// a failure, which does not stop the test, and yields a static string, since a reference to a
// local would dangle.
const std::string& file_bytes(const std::vector<testkit::ReleaseFile>& files, std::string_view path) {
  for (const auto& file : files)
    if (file.path == path) return file.bytes;
  ADD_FAILURE() << "no file " << path;
  static const std::string none;
  return none;
}

// Staged downloads are named by the SHA-256 of the plain file, even when the partial file is the
// compressed one: the cases below build both the `.part` and the `.zst.part` name from this.
std::string blob_of(const ReleaseSpec& spec, std::string_view path) {
  return testkit::sha256_hex(file_bytes(spec.content, path));
}

// Install and Update make the same call in perform(); they differ in what the test installed
// beforehand.
enum class Step { Check, Install, Update, Repair };

// Runs one step to its end and reduces both kinds of result to success or an error, so the tests
// can treat the steps alike. The cancel flag is made here and never raised, so a failure is the
// run's own.
support::Result<void> perform(Step step) {
  const lib::CancelFlag cancel = lib::make_cancel_flag();
  const auto sink = [](const update::ProgressEvent&) {};
  switch (step) {
    case Step::Check: {
      auto checked = testkit::awaited(update::check());
      if (!checked) return support::fail(checked.error());
      return {};
    }
    case Step::Install:
    case Step::Update:
    case Step::Repair: {
      auto ran = update::run(sink, cancel, step == Step::Repair);
      if (!ran) return support::fail(ran.error());
      return {};
    }
  }
  return {};
}

TEST(PlantedLinks, NoWriteOrModeChangeReachesTheFileALinkPointsTo) {
  const ReleaseSpec v1 = testkit::numbered_release(1);
  const ReleaseSpec v2 = testkit::numbered_release(2);
  const std::string exe = "Contents/MacOS/Quorvander";
  struct Case {
    const char* name;
    Step step;  // Update and Repair run with release 1 installed first
    // A function, because some names are known only at run time: a partial download's name holds a
    // blob's hash, and a content file's temporary name holds the process id. The runs happen in
    // this process, so getpid() gives the id they use.
    std::function<std::string()> planted;  // relative to the install root
    std::string victim_bytes;              // the outside file; a release's own bytes tempt a reuse
  };
  const Case cases[] = {
      {"the journal's temporary file", Step::Install, [] { return "journal.tmp"; }, "precious"},
      {"the journal", Step::Install, [] { return "journal.json"; }, "precious"},
      {"the pending manifest", Step::Check, [] { return "pending-manifest.json"; }, "precious"},
      {"the pending signature", Step::Check, [] { return "pending-manifest.json.sig"; }, "precious"},
      {"the installed summary", Step::Install, [] { return "installed.json"; }, "precious"},
      {"the installed summary's temporary file", Step::Install, [] { return "installed.tmp"; }, "precious"},
      {"the installed manifest", Step::Install, [] { return "installed-manifest.json"; }, "precious"},
      {"the installed manifest's temporary file", Step::Install, [] { return "installed-manifest.tmp"; },
       "precious"},
      {"the previous manifest", Step::Update, [] { return "installed-manifest.prev.json"; }, "precious"},
      {"the previous manifest's temporary file", Step::Update, [] { return "installed-manifest.prev.tmp"; },
       "precious"},
      {"a raw partial download", Step::Install,
       [&] { return "staging/" + blob_of(v1, "data/raw.bin") + ".part"; }, "precious"},
      {"a compressed partial download", Step::Install,
       [&] { return "staging/" + blob_of(v1, "data/levels.pak") + ".zst.part"; }, "precious"},
      {"a content file's temporary file", Step::Install,
       [] { return "content/data/levels.qvtmp" + std::to_string(::getpid()); }, "precious"},
      {"a content file holding the right bytes", Step::Repair, [] { return "content/data/raw.bin"; },
       file_bytes(v1.content, "data/raw.bin")},
      {"a tree file holding the right bytes", Step::Repair, [&] { return "game/Quorvander.app/" + exe; },
       file_bytes(v1.tree_files, exe)},
      // The live copy looks reusable for the new tree, which sets the executable's mode.
      {"a tree file holding the next release's bytes", Step::Update, [&] { return "game/Quorvander.app/" + exe; },
       file_bytes(v2.tree_files, exe)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallFixture f;
    // Update needs an older release to replace and Repair an installed one to mend; the other
    // steps start with nothing installed.
    if (c.step == Step::Update || c.step == Step::Repair) {
      f.publish(v1);
      ASSERT_TRUE(perform(Step::Install));
    }
    const ReleaseSpec& spec = c.step == Step::Update ? v2 : v1;
    f.publish(spec);

    const fs::path victim = f.scratch / "outside" / "victim";
    testkit::put_file(victim, c.victim_bytes);
    const fs::path planted = f.root() / c.planted();
    // Before a first install the folders may not exist, so the parents are made here. Whatever an
    // earlier install put at the path has to go, as create_symlink fails on a name that exists;
    // removing a missing file is no error.
    fs::create_directories(planted.parent_path());
    fs::remove(planted);
    fs::create_symlink(victim, planted);

    auto done = perform(c.step);
    if (!done) {
      ADD_FAILURE() << done.error();
      continue;
    }

    EXPECT_EQ(testkit::read_file(victim), c.victim_bytes);
    // Where the victim holds the release's own bytes, writing the same bytes over it would not
    // show in the comparison above. The mode can: the executable must end at 0755 in the tree
    // while the victim stays at 0600.
    EXPECT_EQ(testkit::permission_bits_of(victim), 0600u);
    // is_symlink looks at the name itself and is also false when nothing is there, so a temporary
    // file that is gone after the run passes.
    EXPECT_FALSE(fs::is_symlink(planted)) << "the link must be replaced or gone";
    if (c.step != Step::Check) {
      EXPECT_EQ(InstallFixture::files_under(f.root() / "content"), testkit::expected_files(spec.content));
      EXPECT_EQ(InstallFixture::files_under(f.live_tree(spec)), testkit::expected_files(spec.tree_files));
      EXPECT_EQ(testkit::permission_bits_of(f.live_tree(spec) / exe), 0755u);
    }
  }
}

TEST(FolderLinks, AFolderLinkBelowContentOrInsideTheTreeIsReplacedNeverWrittenThrough) {
  ReleaseSpec v1 = testkit::numbered_release(1), v2 = testkit::numbered_release(2);
  // Gives this file a mode of its own in both releases. The copies outside are set to 0400, so
  // applying 0644 through a link would show on them.
  for (ReleaseSpec* spec : {&v1, &v2}) spec->tree_files[2].mode = 0644;  // Contents/Resources/same.dat
  struct Case {
    const char* name;
    Step step;
    const char* folder;  // under the install root, made a link to a folder outside it
  };
  const Case cases[] = {
      {"a content folder, then an update", Step::Update, "content/data"},
      {"a content folder, then a repair", Step::Repair, "content/data"},
      {"a tree folder, then an update", Step::Update, "game/Quorvander.app/Contents/Resources"},
      {"a tree folder, then a repair", Step::Repair, "game/Quorvander.app/Contents/Resources"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallFixture f;
    f.publish(v1);
    ASSERT_TRUE(perform(Step::Install));
    const ReleaseSpec& spec = c.step == Step::Update ? v2 : v1;
    f.publish(spec);

    // The outside folder holds a copy of what was there, every file read-only to its owner: a
    // reuse tempts the run to link those files into the tree and set their modes.
    const fs::path planted = f.root() / c.folder;
    const fs::path outside = f.scratch / "outside";
    // The copy has to be taken before the original folder is removed; it also creates `outside`,
    // which the new scratch folder does not hold yet.
    fs::copy(planted, outside, fs::copy_options::recursive);
    for (const auto& entry : fs::directory_iterator(outside)) fs::permissions(entry.path(), fs::perms::owner_read);
    const auto before = InstallFixture::files_under(outside);
    fs::remove_all(planted);
    fs::create_directory_symlink(outside, planted);

    auto done = perform(c.step);
    if (!done) {
      ADD_FAILURE() << done.error();
      continue;
    }
    EXPECT_EQ(InstallFixture::files_under(outside), before);
    for (const auto& entry : fs::directory_iterator(outside))
      EXPECT_EQ(testkit::permission_bits_of(entry.path()), 0400u) << entry.path();
    EXPECT_FALSE(fs::is_symlink(planted)) << "the link must be replaced by a folder of the release";
    EXPECT_EQ(InstallFixture::files_under(f.root() / "content"), testkit::expected_files(spec.content));
    EXPECT_EQ(InstallFixture::files_under(f.live_tree(spec)), testkit::expected_files(spec.tree_files));
    // 0644 and not 0400 shows that the tree holds a file of its own with the release's mode, not
    // one of the read-only copies linked in.
    EXPECT_EQ(testkit::permission_bits_of(f.live_tree(spec) / "Contents/Resources/same.dat"), 0644u);
  }
}

// Links in place of content, game, staging or the root itself are the player's choice and must
// stay, unlike links deeper down, which the test above expects to be replaced.
TEST(FolderLinks, APlayersLinkForAWholeFolderIsFollowedAndKept) {
  struct Case {
    const char* folder;  // under the install root; empty: the install root itself
  };
  const Case cases[] = {{"content"}, {"game"}, {"staging"}, {""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.folder ? c.folder : "the install root");
    InstallFixture f;
    const fs::path elsewhere = f.scratch / "other-disk";
    fs::path link;
    fs::path root = f.root();
    if (*c.folder) {
      fs::create_directories(elsewhere);
      fs::create_directories(f.root());
      link = f.root() / c.folder;
      fs::create_directory_symlink(elsewhere, link);
    } else {
      // The pending pair is stored at the fixture's root, so the link leads there.
      fs::create_directories(f.root());
      link = f.scratch / "root-link";
      fs::create_directory_symlink(f.root(), link);
      // The launcher is pointed at the link instead of the folder, and `root` follows, so the
      // checks below go through the same path.
      f.env.set("QUOR_INSTALL_ROOT", link.string());
      root = link;
    }

    // The first round fills the linked folder from nothing; the second replaces release 1 through
    // the same link, which must survive that too.
    for (int v : {1, 2}) {
      SCOPED_TRACE("release " + std::to_string(v));
      const ReleaseSpec spec = testkit::numbered_release(v);
      f.publish(spec);
      auto done = perform(Step::Install);
      if (!done) {
        ADD_FAILURE() << done.error();
        continue;
      }
      EXPECT_TRUE(fs::is_symlink(link));
      EXPECT_EQ(InstallFixture::files_under(root / "content"), testkit::expected_files(spec.content));
      EXPECT_EQ(InstallFixture::files_under(root / "game" / spec.tree_root), testkit::expected_files(spec.tree_files));
    }
    // When the root itself is linked neither branch runs: `elsewhere` was never created then, and
    // fs::is_empty throws for a missing path.
    if (std::string_view(c.folder) == "staging") {
      EXPECT_TRUE(fs::is_empty(elsewhere)) << "a finished run leaves nothing staged";
    } else if (*c.folder) {
      EXPECT_FALSE(fs::is_empty(elsewhere)) << "the files went through the link";
    }
  }
}

}  // namespace
