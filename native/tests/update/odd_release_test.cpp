// Releases that are signed and pass the path rule but are written oddly, and a REPAIR that must
// bring back what makes the game start.
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "support/file_tree.h"
#include "support/install_fixture.h"
#include "support/invoke.h"
#include "support/log_recorder.h"
#include "update/run.h"

namespace {

namespace fs = std::filesystem;
using testkit::InstallFixture;
using testkit::ReleaseSpec;

// Installs or repairs with progress ignored and a cancel flag that is never set, so the outcome
// depends on the release and the disk alone.
support::Result<update::InstallOutcome> run(bool repair = false) {
  const lib::CancelFlag cancel = lib::make_cancel_flag();
  return update::run([](const update::ProgressEvent&) {}, cancel, repair);
}

// Relative to the tree root. One row below also uses it as a content path.
const std::string kExe = "Contents/MacOS/Quorvander";

ReleaseSpec small_release() {
  ReleaseSpec spec;
  spec.tree_root = "Quorvander.app";
  // Mode 0 means that the release names no mode for the file; the repair test below relies on this
  // for Info.plist. The executable must stay first, since later tests reach it as tree_files[0].
  spec.tree_files = {{kExe, "#!/bin/sh\nexit 0\n", 0755, false}, {"Contents/Info.plist", "<plist/>", 0, false}};
  spec.content = {{"data/a.pak", std::string(3000, 'a'), 0644, true}};
  return spec;
}

TEST(OddRelease, InstallsWhatThePathRuleAcceptsAndRefusesAPathListedTwice) {
  const std::string name250(250, 'n');
  // 251 letters and the 4 of ".pak" make 255 bytes, the longest name accepted. With this name no
  // suffix fits any more, and with the 250-byte one at most 5 bytes do.
  const std::string name255 = std::string(251, 'm') + ".pak";
  struct Case {
    const char* name;
    // Changes a fresh small_release() before it is published, so rows do not affect each other.
    std::function<void(ReleaseSpec&)> alter;
    std::string error;  // empty: installs, and a second run has nothing to do
  };
  // Content and tree are separate lists with separate folders on disk, so one path may stand in
  // both but not twice in one. The last row misses by one byte: 245 letters and ".app" are 249,
  // and the 7 of ".broken" make 256.
  const Case cases[] = {
      {"a tree root ending in /.", [](ReleaseSpec& s) { s.tree_root = "Quorvander.app/."; }, ""},
      {"a tree root written ./X//", [](ReleaseSpec& s) { s.tree_root = "./Quorvander.app//"; }, ""},
      {"a content name of 250 bytes", [&](ReleaseSpec& s) { s.content.push_back({"data/" + name250, "x", 0, false}); },
       ""},
      {"a content name of 255 bytes with an extension",
       [&](ReleaseSpec& s) { s.content.push_back({"data/" + name255, "y", 0644, true}); }, ""},
      {"a tree name of 255 bytes",
       [&](ReleaseSpec& s) { s.tree_files.push_back({"Contents/" + name255, "z", 0644, false}); }, ""},
      {"one path in the content and in the tree",
       [](ReleaseSpec& s) { s.content.push_back({kExe, "not the executable", 0, false}); }, ""},
      {"a content path listed twice",
       [](ReleaseSpec& s) {
         // The two spellings differ as text but name the same path once the "./" is dropped. The
         // message gives the plain form first, then both as written.
         s.content.push_back({"d/x", "first", 0, false});
         s.content.push_back({"./d/x", "second", 0, false});
       },
       "manifest is malformed: content lists the path d/x twice: d/x and ./d/x"},
      {"a tree path listed twice",
       [](ReleaseSpec& s) {
         // The bytes are equal here, which does not excuse the pair: the path alone decides.
         s.tree_files.push_back({"bin/x", "first", 0, false});
         s.tree_files.push_back({"bin//x", "first", 0, false});
       },
       "manifest is malformed: executable_tree lists the path bin/x twice: bin/x and bin//x"},
      {"a content file and a folder under it",
       [](ReleaseSpec& s) {
         // On disk d cannot be a file and the folder that holds x.
         s.content.push_back({"d", "a file", 0, false});
         s.content.push_back({"d/x", "a file in a folder", 0, false});
       },
       "manifest is malformed: content lists d as a file and as a folder: d and d/x"},
      {"a tree name of 256 bytes",
       [&](ReleaseSpec& s) { s.tree_files.push_back({"Contents/" + name255 + "s", "z", 0644, false}); },
       "manifest is malformed: executable_tree lists the path Contents/" + name255 +
           "s with a name longer than 255 bytes"},
      {"a tree root with no room for its siblings' names",
       [](ReleaseSpec& s) { s.tree_root = std::string(245, 'r') + ".app"; },
       "manifest is malformed: the executable tree's root " + std::string(245, 'r') +
           ".app is too long: its name and \".broken\" must fit in 255 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallFixture f;
    ReleaseSpec spec = small_release();
    c.alter(spec);
    f.publish(spec);

    auto first = run();
    if (!c.error.empty()) {
      if (first) {
        // A failure is recorded and the loop goes on, where an ASSERT would end the test and skip
        // the remaining rows.
        ADD_FAILURE() << "the release was installed";
        continue;
      }
      EXPECT_EQ(first.error(), c.error);
      // The refusal has to come before the install writes content, not after part of it.
      EXPECT_FALSE(fs::exists(f.root() / "content")) << "nothing is written for a refused release";
      continue;
    }
    if (!first) {
      ADD_FAILURE() << first.error();
      continue;
    }
    // Files land under their normalized paths, so the expected keys go through the same rule.
    // Dereferencing its result is valid because only accepted releases get this far.
    std::map<std::string, std::string> content;
    for (const auto& file : spec.content) content[*manifest::safe_relative_path(file.path)] = file.bytes;
    std::map<std::string, std::string> tree;
    for (const auto& file : spec.tree_files) tree[*manifest::safe_relative_path(file.path)] = file.bytes;
    EXPECT_EQ(InstallFixture::files_under(f.root() / "content"), content);
    // Both odd spellings of the root must end up as the plain folder name.
    EXPECT_EQ(InstallFixture::entries_under(f.root() / "game").front(), "Quorvander.app");
    EXPECT_EQ(InstallFixture::files_under(f.root() / "game" / "Quorvander.app"), tree);
    EXPECT_EQ(testkit::permission_bits_of(f.root() / "game" / "Quorvander.app" / kExe), 0755u);

    // A repair examines the installed files again, so an odd path that was written in one place
    // and looked for in another would show up as bytes to fetch.
    auto second = run(/*repair=*/true);
    if (!second) {
      ADD_FAILURE() << second.error();
      continue;
    }
    EXPECT_EQ(second->total_bytes, 0u) << "an installed odd release must settle";
  }
}

TEST(RepairModes, PermissionBitsThatDifferFromTheModeCountAsDamage) {
  struct Case {
    const char* name;
    std::string file;
    unsigned chmod_to;
    bool blob_staged;  // a repair paused after its fetch left the blob in staging
    unsigned expected;
    bool rebuilt;  // whether the repair swaps in a new tree
  };
  // Extra bits count as damage just like missing ones: 0777 goes back to 0755. Without a mode in
  // the release there is nothing to compare, so 0600 stays and the tree is not rebuilt.
  const Case cases[] = {
      {"the executable lost its x bits", kExe, 0644, false, 0755, true},
      {"the same, with its blob still staged", kExe, 0644, true, 0755, true},
      {"the executable is writable by everyone", kExe, 0777, false, 0755, true},
      {"a file without a mode keeps its bits", "Contents/Info.plist", 0600, false, 0600, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallFixture f;
    const ReleaseSpec spec = small_release();
    f.publish(spec);
    ASSERT_TRUE(run());
    const fs::path file = f.live_tree(spec) / c.file;
    // Replaces all the permission bits and leaves the bytes alone, so the mode is the only thing
    // the repair can object to.
    fs::permissions(file, static_cast<fs::perms>(c.chmod_to));
    if (c.blob_staged) {
      // Index 0 is the executable, the file that the staged row damages.
      const std::string sha = testkit::sha256_hex(spec.tree_files[0].bytes);
      fs::create_directories(f.staging());
      // The release side keeps a blob in a folder named by the first two digits of its hash, while
      // staging holds it directly under the full hash.
      fs::copy_file(f.cdn() / "blobs" / sha.substr(0, 2) / sha, f.staging() / sha);
    }

    // Created after the first install, so that the install's own "tree: assembled" line is not
    // taken for the repair's.
    testkit::LogRecorder records;
    auto repaired = run(/*repair=*/true);
    if (!repaired) {
      ADD_FAILURE() << repaired.error();
      continue;
    }
    EXPECT_EQ(testkit::permission_bits_of(file), c.expected);
    const auto assembled = [](const std::string& line) { return line.starts_with("tree: assembled"); };
    const auto lines = records.messages("app_lib::install", logging::Level::Info);
    EXPECT_EQ(std::ranges::any_of(lines, assembled), c.rebuilt);
    EXPECT_EQ(testkit::read_file(file), c.file == kExe ? spec.tree_files[0].bytes : spec.tree_files[1].bytes);

    // A second repair shows that the first left modes it accepts itself; otherwise each run would
    // rebuild the tree again.
    auto again = run(/*repair=*/true);
    if (!again) {
      ADD_FAILURE() << again.error();
      continue;
    }
    EXPECT_EQ(again->total_bytes, 0u) << "the repaired tree must settle";
  }
}

// A release's modes never open the game to other users beyond what the player's umask allows:
// group and other write go where the umask withholds them, and a repair agrees with the result.
// Each case runs the real quor-invoke, which starts with the umask the test sets.
TEST(ReleaseModes, WriteForGroupAndOthersFollowsThePlayersUmask) {
  struct Case {
    unsigned umask;
    unsigned exe, content;  // expected bits for a 0777 executable and a 0666 content file
  };
  // The expected bits are the release's mode without those in the umask: 0777 without 022 is 0755,
  // and 0666 without 022 is 0644. A umask of 0 withholds nothing.
  const Case cases[] = {{022, 0755, 0644}, {002, 0775, 0664}, {0, 0777, 0666}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.umask);
    InstallFixture f;
    ReleaseSpec spec = small_release();
    spec.tree_files[0].mode = 0777;
    spec.content[0].mode = 0666;
    f.publish(spec);
    // The umask belongs to the whole process and is inherited by the programs it starts. Both
    // commands run under it, and it is put back before the first ASSERT, which could leave the
    // test early.
    const mode_t before = ::umask(c.umask);
    const testkit::Invoked installed = testkit::invoke("install_update");
    const testkit::Invoked repaired = testkit::invoke("repair_install");
    ::umask(before);
    ASSERT_EQ(installed.status, 0) << installed.answer << installed.err;
    EXPECT_EQ(testkit::permission_bits_of(f.live_tree(spec) / kExe), c.exe);
    EXPECT_EQ(testkit::permission_bits_of(f.root() / "content/data/a.pak"), c.content);
    ASSERT_EQ(repaired.status, 0) << repaired.answer << repaired.err;
    // The default of -1 makes an answer without totalBytes fail instead of passing for 0.
    EXPECT_EQ(nlohmann::json::parse(repaired.answer).value("totalBytes", -1), 0)
        << "a repair must find the installed modes right: " << repaired.answer;
  }
}

}  // namespace
