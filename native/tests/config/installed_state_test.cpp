/*
 * Records releases in a scratch root through the config functions, then checks the outcome twice:
 * through the readers and as exact bytes on disk. The state under test is three files: the summary
 * installed.json, the compact installed-manifest.json and, after a version change,
 * installed-manifest.prev.json. Tests usually build a manifest with release(), store it with
 * record(), disturb or plant files, and compare listings or contents from before and after. Two
 * tests change the working folder or the file-size limit of the whole process, and they put it
 * back before an assertion on the result can end the test.
 */
#include "config/installed_state.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <functional>

#include "support/release_builder.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using testkit::read_file;
using testkit::write_file;

// The version also shapes the content list, so two versions differ in more than their number:
// "1.0" lists data/1.0.pak holding "bytes of 1.0". Equal arguments must give equal manifests,
// because the rollback test compares a stored manifest with a freshly built one.
manifest::Manifest release(std::string version, std::uint64_t counter) {
  testkit::ReleaseSpec spec;
  spec.game_version = std::move(version);
  spec.release_counter = counter;
  // Reads spec.game_version because version has already been moved from.
  spec.content = {{"data/" + spec.game_version + ".pak", "bytes of " + spec.game_version}};
  return testkit::build_manifest(spec);
}

// Looks at one level only and sorts, since a directory iterator promises no order. In byte order
// '-' comes before '.', so installed-manifest.json precedes installed.json in the expected lists.
// A missing folder throws.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every file name and its bytes: "nothing changed" compares two of these.
std::vector<std::pair<std::string, std::string>> snapshot(const fs::path& folder) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& name : names_in(folder)) files.emplace_back(name, read_file(folder / name));
  return files;
}

class InstalledState : public ::testing::Test {
 protected:
  testkit::ScratchDir dir;
  // Built from dir, so it has to stay declared after it. This is just a path: the folder does not
  // exist until a test or a recording creates it.
  fs::path root = dir / "Quorvander";

  // A failed ASSERT leaves this helper but not the calling test, which is marked as failed and
  // still runs its next lines.
  void record(const manifest::Manifest& m) {
    auto written = config::write_installed(root, m);
    ASSERT_TRUE(written) << written.error();
  }
  // The placeholder turns an unreadable file into an ordinary mismatch in the caller's comparison,
  // with no empty result dereferenced.
  std::string recorded_version_in(const fs::path& file) {
    auto m = manifest::parse_manifest_json(read_file(file));
    return m ? m->game_version : "(unreadable)";
  }
};

TEST_F(InstalledState, NothingInstalledReadsAsNothing) {
  EXPECT_EQ(config::installed_version(root), std::nullopt);
  EXPECT_EQ(config::last_good_version(root), std::nullopt);
  EXPECT_EQ(config::installed_tree_sha(root), std::nullopt);
  // The counter has no empty state: without a record it reads as 0, while the other readers return
  // nullopt.
  EXPECT_EQ(config::highest_counter_seen(root), 0u);
  EXPECT_EQ(config::installed_manifest(root), std::nullopt);
}

TEST_F(InstalledState, FirstRecordingWritesTheSummaryAndTheCompactManifest) {
  const manifest::Manifest m = release("1.0", 3);
  record(m);
  EXPECT_EQ(names_in(root), (std::vector<std::string>{"installed-manifest.json", "installed.json"}));
  // Compares the bytes, which fixes the layout too: keys in alphabetical order, two spaces of
  // indentation, no line feed at the end, and an explicit null while no version has been marked as
  // good. Values that release() does not set, such as build number 100, come from the test
  // builder.
  EXPECT_EQ(read_file(root / "installed.json"),
            "{\n"
            "  \"buildNumber\": 100,\n"
            "  \"channel\": \"alpha\",\n"
            "  \"commitSha\": \"c0ffee0\",\n"
            "  \"executableTree\": \"" + m.executable_tree.sha256 + "\",\n"
            "  \"gameVersion\": \"1.0\",\n"
            "  \"lastGoodVersion\": null,\n"
            "  \"netProtocol\": 7,\n"
            "  \"releaseCounter\": 3\n"
            "}");
  EXPECT_EQ(read_file(root / "installed-manifest.json"), manifest::to_compact_json(m));
  EXPECT_EQ(config::installed_version(root), "1.0");
  EXPECT_EQ(config::installed_tree_sha(root), m.executable_tree.sha256);
  EXPECT_EQ(config::highest_counter_seen(root), 3u);
  EXPECT_EQ(config::installed_manifest(root), m);
}

TEST_F(InstalledState, TheSignedDocumentIsStoredWithoutUnknownKeysAndWithModeZero) {
  // Unknown keys sit at three depths: x in the tree, y in a content entry and z at the top. The
  // tree's root and files and the entry's mode are left out, so the stored text has to show them
  // with their defaults: an empty root, an empty list and mode 0.
  const std::string document =
      R"({"schema_version":1,"channel":"beta","release_counter":2,"expires":"2999-01-01T00:00:00Z",)"
      R"("game_version":"1.0","build_number":5,"commit_sha":"ab","net_protocol":1,"min_launcher_version":"0.1",)"
      R"("executable_tree":{"sha256":"t","size":0,"x":1},"content":[{"path":"a","size":1,"sha256":"s","y":[]}],"z":{}})";
  const testkit::SigningKey key = testkit::SigningKey::generate();
  // The signature covers the document as it stands, unknown keys included. What gets stored is
  // written anew from the parsed manifest, so its bytes differ from the signed ones.
  auto m = manifest::verify_and_parse(document, key.sign(document), key.public_key());
  ASSERT_TRUE(m) << m.error().message();
  record(*m);
  EXPECT_EQ(read_file(root / "installed-manifest.json"),
            R"({"schema_version":1,"channel":"beta","release_counter":2,"expires":"2999-01-01T00:00:00Z",)"
            R"("game_version":"1.0","build_number":5,"commit_sha":"ab","net_protocol":1,"min_launcher_version":"0.1",)"
            R"("executable_tree":{"root":"","sha256":"t","size":0,"files":[]},)"
            R"("content":[{"path":"a","size":1,"sha256":"s","mode":0}]})");
}

TEST_F(InstalledState, ThePreviousCopyFollowsVersionChangesOnly) {
  record(release("1.0", 1));
  // Marked while 1.0 is current, so that the check after recording 1.1 proves that a recording
  // carries the mark over and does not move it to the new version.
  ASSERT_TRUE(config::set_last_good(root, "1.0"));
  EXPECT_FALSE(fs::exists(root / "installed-manifest.prev.json"));

  record(release("1.1", 2));
  EXPECT_EQ(recorded_version_in(root / "installed-manifest.prev.json"), "1.0");
  EXPECT_EQ(config::installed_version(root), "1.1");
  EXPECT_EQ(config::last_good_version(root), "1.0");

  const std::string previous_before_repair = read_file(root / "installed-manifest.prev.json");
  record(release("1.1", 2));  // a repair records the same version again
  // Had the repair copied the current manifest, the previous copy would now hold 1.1 and the way
  // back to 1.0 would be gone.
  EXPECT_EQ(read_file(root / "installed-manifest.prev.json"), previous_before_repair);

  record(release("1.2", 3));
  // One step back is kept: recording 1.2 over 1.1 replaces the copy of 1.0 with that of 1.1.
  EXPECT_EQ(recorded_version_in(root / "installed-manifest.prev.json"), "1.1");
  EXPECT_EQ(config::installed_version(root), "1.2");
  EXPECT_EQ(config::highest_counter_seen(root), 3u);
  // Written through temporary files that are all gone again.
  EXPECT_EQ(names_in(root), (std::vector<std::string>{"installed-manifest.json", "installed-manifest.prev.json",
                                                      "installed.json"}));
}

TEST_F(InstalledState, SetLastGoodKeepsForeignKeysAndWriteInstalledDropsThem) {
  fs::create_directories(root);
  // The keys are out of order on purpose. Rewriting sorts them by byte at each depth, so "Alpha"
  // comes before "gameVersion" and "empty" before "list", while values of foreign keys survive,
  // including nested and empty containers.
  write_file(root / "installed.json",
             R"({"zeta":{"list":[1,{"k":"v"},[]],"empty":{}},"gameVersion":"0.9","lastGoodVersion":"0.8","Alpha":2.5})");
  ASSERT_TRUE(config::set_last_good(root, "0.9"));
  EXPECT_EQ(read_file(root / "installed.json"),
            "{\n"
            "  \"Alpha\": 2.5,\n"
            "  \"gameVersion\": \"0.9\",\n"
            "  \"lastGoodVersion\": \"0.9\",\n"
            "  \"zeta\": {\n"
            "    \"empty\": {},\n"
            "    \"list\": [\n"
            "      1,\n"
            "      {\n"
            "        \"k\": \"v\"\n"
            "      },\n"
            "      []\n"
            "    ]\n"
            "  }\n"
            "}");

  // A recording builds the summary afresh and takes just the last good version from the old one,
  // so 0.9 survives while zeta and Alpha vanish.
  record(release("1.0", 1));
  const std::string summary = read_file(root / "installed.json");
  EXPECT_EQ(summary.find("zeta"), std::string::npos);
  EXPECT_EQ(summary.find("Alpha"), std::string::npos);
  EXPECT_EQ(config::last_good_version(root), "0.9");
}

TEST_F(InstalledState, SummariesThatAreNotObjectsReadAsNothingAndAreReplacedBySetLastGood) {
  // Valid JSON of the wrong type comes first, then an empty file, a truncated object, two
  // documents in a row and bytes that are not UTF-8. For the readers they are equal to no summary,
  // and set_last_good starts a new object with its single key.
  const char* contents[] = {"[1,2]", "42", "\"1.0\"", "null", "", "{\"gameVersion\":", "{} {}", "\xFF\xFE{}"};
  fs::create_directories(root);
  for (const char* content : contents) {
    write_file(root / "installed.json", content);
    EXPECT_EQ(config::installed_version(root), std::nullopt) << content;
    EXPECT_EQ(config::last_good_version(root), std::nullopt) << content;
    EXPECT_EQ(config::installed_tree_sha(root), std::nullopt) << content;
    EXPECT_EQ(config::highest_counter_seen(root), 0u) << content;
    ASSERT_TRUE(config::set_last_good(root, "1.0"));
    EXPECT_EQ(read_file(root / "installed.json"), "{\n  \"lastGoodVersion\": \"1.0\"\n}") << content;
  }
}

TEST_F(InstalledState, ReadersTakeOnlyTheExpectedJsonTypes) {
  fs::create_directories(root);
  // Each field is judged by itself: a numeric gameVersion reads as nothing while lastGoodVersion
  // beside it still reads as 0.9. The counter accepts the largest 64-bit value,
  // 18446744073709551615. One more does not fit and gives 0 without clamping or wrapping, as do
  // -1, 1.5 and the string "42".
  const struct {
    const char* summary;
    std::optional<std::string> version;
    std::optional<std::string> last_good;
    std::uint64_t counter;
  } cases[] = {
      {R"({"gameVersion":"1.0","lastGoodVersion":null,"releaseCounter":18446744073709551615})", "1.0", std::nullopt,
       18446744073709551615u},
      {R"({"gameVersion":1,"lastGoodVersion":"0.9","releaseCounter":-1})", std::nullopt, "0.9", 0},
      {R"({"releaseCounter":1.5})", std::nullopt, std::nullopt, 0},
      {R"({"releaseCounter":"42"})", std::nullopt, std::nullopt, 0},
      {R"({"releaseCounter":18446744073709551616})", std::nullopt, std::nullopt, 0},
      {R"({"releaseCounter":0,"gameVersion":["1.0"]})", std::nullopt, std::nullopt, 0},
      {R"({"releaseCounter":7})", std::nullopt, std::nullopt, 7},
  };
  for (const auto& c : cases) {
    write_file(root / "installed.json", c.summary);
    EXPECT_EQ(config::installed_version(root), c.version) << c.summary;
    EXPECT_EQ(config::last_good_version(root), c.last_good) << c.summary;
    EXPECT_EQ(config::highest_counter_seen(root), c.counter) << c.summary;
  }
}

TEST_F(InstalledState, AnInstalledManifestThatDoesNotReadIsNothing) {
  fs::create_directories(root);
  // "{}" parses as JSON but lacks the required fields, so it counts as unreadable just like broken
  // text.
  for (const char* content : {"", "{}", "[]", "not json"}) {
    write_file(root / "installed-manifest.json", content);
    EXPECT_EQ(config::installed_manifest(root), std::nullopt) << content;
  }
}

TEST_F(InstalledState, RollbackWithoutAPreviousCopyChangesNothing) {
  record(release("1.0", 1));
  const auto before = snapshot(root);
  auto result = config::rollback_installed(root);
  ASSERT_TRUE(result) << result.error();
  // Success holding nullopt means there was nothing to return to, which callers can tell apart
  // from an error.
  EXPECT_EQ(*result, std::nullopt);
  EXPECT_EQ(snapshot(root), before);
  // Nor does a root that does not exist at all.
  EXPECT_EQ(config::rollback_installed(dir / "absent").value(), std::nullopt);
  EXPECT_FALSE(fs::exists(dir / "absent"));
}

TEST_F(InstalledState, RollbackWithAnInvalidPreviousCopyFailsNamingItWithTheReadersTextAndChangesNothing) {
  record(release("1.0", 1));
  const fs::path previous = root / "installed-manifest.prev.json";
  // The shared start of the expected errors; each case adds the reader's own reason, so the
  // message names both the file and the cause.
  const std::string named = "could not read " + previous.string() + ": ";
  struct Case {
    const char* name;
    // A function, because the cases need different kinds of entry at the same path: plain files, a
    // symbolic link, a FIFO and a sparse file.
    std::function<void()> plant;
    std::string error;
  } cases[] = {
      {"not a manifest", [&] { write_file(previous, "{\"schema_version\":1}"); },
       named + "missing field `channel` at line 1 column 20"},
      {"an absolute tree root",
       [&] {
         // Valid apart from the absolute root, so the refusal can come from nothing else.
         manifest::Manifest m = release("0.9", 1);
         m.executable_tree.root = "/elsewhere/Documents";
         write_file(previous, manifest::to_compact_json(m));
       },
       named + "unsafe tree root /elsewhere/Documents"},
      {"a link to an endless device", [&] { fs::create_symlink("/dev/zero", previous); },
       named + "it is a symbolic link"},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(previous.c_str(), 0600), 0); }, named + "not a regular file"},
      {"past its cap",  // sparse: refused by its length before a byte is read
       [&] {
         write_file(previous, "");
         fs::resize_file(previous, manifest::kMaxManifestBytes + 1);
       },
       named + "larger than " + std::to_string(manifest::kMaxManifestBytes) + " bytes"},
  };
  // The record itself; the planted file is never read here (it may never end).
  const auto record_files = [&] {
    return std::vector<std::string>{read_file(root / "installed.json"), read_file(root / "installed-manifest.json")};
  };
  const auto before = record_files();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Creating a link or a FIFO fails when the name is taken, so the last case's entry has to go
    // first. Removing a link leaves its target alone, and on the first pass the missing file is no
    // error.
    fs::remove(previous);
    c.plant();
    auto result = config::rollback_installed(root);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(record_files(), before);
    // The refused copy stays where it was, and no temporary file is left beside it.
    EXPECT_EQ(names_in(root),
              (std::vector<std::string>{"installed-manifest.json", "installed-manifest.prev.json", "installed.json"}));
  }
}

// Recording 1.0 and then 1.1 leaves 1.0 as the previous copy. The rollback makes that copy the
// current manifest byte for byte, uses it up, and writes a summary to match. A second rollback
// therefore finds nothing and keeps 1.0.
TEST_F(InstalledState, RollbackReturnsToThePreviousReleaseOnce) {
  record(release("1.0", 4));
  record(release("1.1", 5));
  ASSERT_EQ(config::highest_counter_seen(root), 5u);
  const std::string previous = read_file(root / "installed-manifest.prev.json");

  auto first = config::rollback_installed(root);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, "1.0");
  EXPECT_EQ(config::installed_version(root), "1.0");
  // No test line marked 1.0 as good: the rollback itself does so for the version it returns to.
  EXPECT_EQ(config::last_good_version(root), "1.0");
  EXPECT_EQ(config::highest_counter_seen(root), 4u);
  EXPECT_EQ(read_file(root / "installed-manifest.json"), previous);
  EXPECT_EQ(config::installed_manifest(root), release("1.0", 4));
  EXPECT_EQ(names_in(root), (std::vector<std::string>{"installed-manifest.json", "installed.json"}));

  auto second = config::rollback_installed(root);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, std::nullopt);
  EXPECT_EQ(config::installed_version(root), "1.0");
}

TEST_F(InstalledState, WriteFailuresAreTheSystemsTextAndStopBeforeTheSummary) {
  // The root's place is taken by a file.
  write_file(dir / "file-root", "x");
  auto blocked = config::write_installed(dir / "file-root", release("1.0", 1));
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "Not a directory (os error 20)");

  // installed-manifest.json cannot be replaced: installed.json stays as it was.
  record(release("1.0", 1));
  const std::string summary = read_file(root / "installed.json");
  fs::remove(root / "installed-manifest.json");
  // A folder with something in it cannot be replaced by a file, which makes this one step fail. An
  // unchanged summary then proves that the manifest is written before installed.json, so the
  // summary never names a release whose manifest failed to be stored.
  fs::create_directories(root / "installed-manifest.json" / "occupied");
  auto failed = config::write_installed(root, release("1.1", 2));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Is a directory (os error 21)");
  EXPECT_EQ(read_file(root / "installed.json"), summary);

  // A write cut short (the file-size limit stands in for a full disk) leaves no temporary
  // file in the root, in any of the three files.
  fs::remove_all(root);
  record(release("1.0", 1));
  {
    // Read again because the root was removed and recorded anew; it hides the outer summary inside
    // this block.
    const std::string summary = read_file(root / "installed.json");
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write returns error 27 and the code under test can handle it.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Eight bytes is less than either call has to write, so both are cut short. Lowering just the
    // soft limit allows the saved one to be set again without privileges.
    small.rlim_cur = 8;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // Results are kept and checked after the limit is restored, because it binds the whole process
    // and a failed ASSERT would otherwise leave it in force.
    auto recorded = config::write_installed(root, release("1.1", 2));
    auto marked = config::set_last_good(root, "1.0");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, SIG_DFL);
    ASSERT_FALSE(recorded);
    EXPECT_EQ(recorded.error(), "File too large (os error 27)");
    ASSERT_FALSE(marked);
    const auto after = names_in(root);
    EXPECT_TRUE(std::none_of(after.begin(), after.end(),
                             [](const std::string& name) {
                               // Matches two name patterns for temporaries: "qvtmp" anywhere in
                               // the name, or the ending ".tmp".
                               return name.find("qvtmp") != std::string::npos || name.ends_with(".tmp");
                             }))
        << testing::PrintToString(after);
    EXPECT_EQ(read_file(root / "installed.json"), summary);
  }

  // set_last_good does not create the root.
  auto missing = config::set_last_good(dir / "absent", "1.0");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(dir / "absent"));
}

TEST_F(InstalledState, AnEmptyRootIsTheWorkingFolder) {
  const fs::path saved = fs::current_path();
  // An empty root makes the file names relative, so the working folder is moved into the scratch
  // folder to keep them there. It is restored before the ASSERT, which could end the test early.
  fs::current_path(dir.path());
  auto written = config::write_installed("", release("1.0", 1));
  EXPECT_EQ(config::installed_version(""), "1.0");
  fs::current_path(saved);
  ASSERT_TRUE(written) << written.error();
  EXPECT_TRUE(fs::exists(dir / "installed.json"));
}

}  // namespace

namespace {

// A recording killed mid-write leaves its temporary files; the next recording takes them over
// and leaves nothing but the state itself.
TEST_F(InstalledState, TemporariesOfAKilledRecordingAreTakenOverByTheNext) {
  record(release("1.0.0", 1));
  for (const char* name : {"installed.tmp", "installed-manifest.tmp", "installed-manifest.prev.tmp"})
    write_file(root / name, "half written");

  // The version has to differ from the recorded one: just then is the previous copy written as
  // well, which brings the third leftover into play.
  record(release("2.0.0", 2));

  EXPECT_EQ(names_in(root),
            (std::vector<std::string>{"installed-manifest.json", "installed-manifest.prev.json", "installed.json"}));
  EXPECT_EQ(config::installed_version(root), "2.0.0");
  EXPECT_EQ(recorded_version_in(root / "installed-manifest.prev.json"), "1.0.0");
}

}  // namespace
