/*
 * Drives whole installs through update::run against a test server and an install root of its own,
 * then checks files, records, progress events and log lines. A test builds a ReleaseSpec,
 * publishes it so that there is a pending release, runs, and compares the disk with the same spec.
 * RunTest calls update::run directly and shares one cancel flag and one event list between its
 * runs, while CommandTest sends the same work through the dispatcher with that flag. The
 * pause-point hook and the working folder are process-wide, so the code that changes them also
 * resets them.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <functional>
#include <future>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/dispatcher.h"
#include "install/pause_points.h"
#include "install/tree.h"
#include "log/log.h"
#include "support/sleeping_process.h"
#include "support/fake_app.h"
#include "support/install_fixture.h"
#include "support/log_recorder.h"
#include "update/run.h"

extern char** environ;

namespace update {
// GoogleTest finds PrintTo by argument-dependent lookup, so both overloads must sit in namespace
// update beside their types. With them a failed comparison shows the JSON form instead of raw
// bytes.
void PrintTo(const ProgressEvent& e, std::ostream* os) { *os << to_json(e).dump(); }
void PrintTo(const InstallOutcome& o, std::ostream* os) { *os << to_json(o).dump(); }
}  // namespace update

namespace {

namespace fs = std::filesystem;
using testkit::ReleaseFile;
using testkit::ReleaseSpec;
using update::InstallOutcome;
using update::ProgressEvent;
using ::testing::Contains;
using ::testing::HasSubstr;

// The pause-point hook is a plain function pointer; tests hand it a closure through this.
std::function<void(std::string_view)> g_at_point;
// An empty std::function throws when invoked, so the check lets the hook stay installed while no
// closure is set.
void call_at_point(std::string_view point) {
  if (g_at_point) g_at_point(point);
}

// The bytes depend on length and seed alone, so equal arguments give equal blob hashes. The
// sequence repeats every 91 bytes (7 * 13), which makes it easy to compress. With seed 'e' (101),
// index 8 gives 101 + 1 * 8 = 109, 'm'; larger sums may pass 127, and the cast keeps their low
// byte.
std::string pattern(std::size_t n, char seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + (i % 7) * (i % 13));
  return s;
}

// Other tests index into these lists, and into the manifest lists that publish returns: tree file
// 1 is the plist, tree file 2 the large one, content 0 the pak and content 1 the readme. Appending
// keeps those lookups right; reordering breaks them.
ReleaseSpec first_release() {
  ReleaseSpec spec;
  spec.game_version = "1.0.0";
  spec.release_counter = 1;
  spec.tree_root = "Quorvander.app";
  // The last flag marks files whose blob is also offered as .zst, so the short plist and readme
  // are fetched raw.
  spec.tree_files = {
      {"Contents/MacOS/Quorvander", pattern(5000, 'e'), 0755, true},
      {"Contents/Info.plist", "<plist>1.0.0</plist>", 0, false},
      {"Contents/Resources/big.dat", pattern(70000, 'b'), 0, true},
  };
  spec.content = {
      {"data/levels.pak", pattern(30000, 'l'), 0, true},
      {"data/readme.txt", "read me", 0644, false},
  };
  return spec;
}

// A blob counts at its compressed size when the manifest gives one, since that form is requested
// first. The readme has none and counts as its 7 raw bytes.
std::uint64_t download_size(const manifest::FileEntry& e) { return e.zsize.value_or(e.size); }

// Adds up what the manifest announces, not what a run transfers: a blob reused from staging counts
// too, and one fetched raw as a fallback still counts at its .zst size.
std::uint64_t total_download(const manifest::Manifest& m) {
  std::uint64_t total = 0;
  for (const auto& e : m.content) total += download_size(e);
  for (const auto& e : m.executable_tree.files) total += download_size(e);
  return total;
}

// Equal inodes on one file system mean hard links to one file, which equal content could not show.
// A failed stat yields 0, so the caller must check in another way that the file exists.
ino_t inode(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class RunTest : public ::testing::Test {
 protected:
  // Both globals outlive the test, and the closure may hold references to its locals, so a hook
  // left behind would reach dead objects in a later run.
  void TearDown() override {
    install::set_pause_point_hook(nullptr);
    g_at_point = nullptr;
  }

  // Clearing first makes `events` describe the last run alone. The flag is passed as it stands, so
  // a test that raises it must lower it before resuming.
  support::Result<InstallOutcome> run(bool force_verify = false) {
    events.clear();
    return update::run([this](const ProgressEvent& e) { events.push_back(e); }, cancel, force_verify);
  }

  // Installs `spec` and insists that it worked.
  testkit::PublishedRelease install(const ReleaseSpec& spec) {
    auto release = f.publish(spec);
    auto outcome = run();
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and this method
    // has to return the release. The streamed error() is evaluated only when the check fails.
    EXPECT_TRUE(outcome) << outcome.error();
    return release;
  }

  // The events that announce a step (every "installing" event and the first "downloading"
  // event of each blob); byte events, which the throttle may or may not let through, are left out.
  std::vector<ProgressEvent> step_events() const {
    std::vector<ProgressEvent> out;
    std::string last_path;
    for (const auto& e : events) {
      if (e.phase == "downloading") {
        // Drops an event when the downloading event before it named the same blob, so levels.pak,
        // levels.pak, readme.txt leaves two entries. This relies on the events of one blob being
        // adjacent.
        if (e.current == last_path) continue;
        last_path = e.current;
      }
      out.push_back(e);
    }
    return out;
  }

  // Everything under the install root must be exactly what the release says, and nothing else
  // but the recorded state and the pending pair.
  void expect_installed(const ReleaseSpec& spec) {
    EXPECT_EQ(testkit::InstallFixture::files_under(f.root() / "content"), testkit::expected_files(spec.content));
    // A spec may have no tree root and still list tree files, so the root decides whether there is
    // a live tree to compare.
    if (!spec.tree_root.empty()) {
      EXPECT_EQ(testkit::InstallFixture::files_under(f.live_tree(spec)), testkit::expected_files(spec.tree_files));
    }
    EXPECT_FALSE(fs::exists(f.staging()));
    // The journal does stay behind when a run pauses or a download fails, so its absence marks a
    // finished install.
    EXPECT_FALSE(fs::exists(f.root() / "journal.json"));
    EXPECT_THAT(testkit::read_file(f.root() / "installed.json"),
                HasSubstr("\"gameVersion\": \"" + spec.game_version + "\""));
  }

  testkit::InstallFixture f;
  // CommandTest hands this same flag to its dispatcher, so a store here reaches runs started
  // either way.
  lib::CancelFlag cancel = lib::make_cancel_flag();
  std::vector<ProgressEvent> events;
};

TEST_F(RunTest, FirstInstallFetchesEveryBlobOnceAndAnnouncesEachStep) {
  const ReleaseSpec spec = first_release();
  auto release = f.publish(spec);
  const std::uint64_t total = total_download(release.manifest);
  testkit::LogRecorder logs;

  auto outcome = run();

  ASSERT_TRUE(outcome) << outcome.error();
  // The fields are cancelled, version, done bytes and total bytes. Nothing was staged or installed
  // before, so the run has to fetch the full total.
  EXPECT_EQ(*outcome, (InstallOutcome{false, "1.0.0", total, total}));
  EXPECT_EQ(update::to_json(*outcome).dump(),
            "{\"cancelled\":false,\"version\":\"1.0.0\",\"doneBytes\":" + std::to_string(total) +
                ",\"totalBytes\":" + std::to_string(total) + "}");
  expect_installed(spec);
  EXPECT_EQ(fs::status(f.live_tree(spec) / "Contents/MacOS/Quorvander").permissions() & fs::perms::all,
            static_cast<fs::perms>(0755));
  // A first install replaces no tree, so there is nothing to return to.
  EXPECT_FALSE(install::can_roll_back(f.live_tree(spec)));
  for (const auto& e : release.manifest.content) {
    // Blobs are addressed by hash, in a folder named after the first two hex digits: a hash
    // beginning ab12 lies under /blobs/ab/. Asking for the .zst name where zsize is set also shows
    // which form was fetched.
    const std::string blob = "/blobs/" + e.sha256.substr(0, 2) + "/" + e.sha256;
    EXPECT_EQ(f.server.count(e.zsize ? blob + ".zst" : blob), 1u) << e.path;
  }

  std::vector<std::string> steps;
  for (const auto& e : step_events()) {
    steps.push_back(e.phase + " " + e.current);
    // Installing steps follow the last download, so each must report the full count. The numbers
    // of downloading events depend on when they were sent and are not checked.
    if (e.phase == "installing") {
      EXPECT_EQ(e.percent, 100);
      EXPECT_EQ(e.done_bytes, total);
      EXPECT_EQ(e.total_bytes, total);
    }
  }
  // Content comes before the tree, each in manifest order, and the swap is last, so the live tree
  // is replaced once every blob has arrived.
  EXPECT_EQ(steps, (std::vector<std::string>{
                       "downloading data/levels.pak", "downloading data/readme.txt",
                       "downloading Contents/MacOS/Quorvander", "downloading Contents/Info.plist",
                       "downloading Contents/Resources/big.dat", "installing applying the update",
                       "installing assembling Quorvander.app", "installing replacing the game"}));
  const auto lines = logs.lines();
  EXPECT_THAT(lines, Contains("INFO app_lib::update install: target 1.0.0 (build 100, commit c0ffee0, protocol 7), "
                              "installed <none>, force_verify=false"));
  EXPECT_THAT(lines, Contains("INFO app_lib::update install plan: 2 content blob(s) missing, tree identity DIFFERS "
                              "(3 of 3 tree file(s) need fetching), tree_stale=true"));
  EXPECT_THAT(lines, Contains("INFO app_lib::update install: assembling Quorvander.app (3 files) at " +
                              (f.root() / "game/Quorvander.app.new").string()));
  EXPECT_THAT(lines, Contains("INFO app_lib::update install: Quorvander.app verified, swapping it in"));
  EXPECT_THAT(lines, Contains("INFO app_lib::update install: complete, now at 1.0.0 (" + std::to_string(total) +
                              " bytes fetched)"));
}

TEST_F(RunTest, ManifestModesSetPermissionBitsOnly) {
  ReleaseSpec spec = first_release();
  // 06755 carries setuid and setgid, 04755 setuid, and 03644 setgid and the sticky bit. The test
  // expects the low nine bits on disk, so 06755 becomes 0755.
  spec.tree_files[0].mode = 06755;
  spec.content[0].mode = 04755;
  spec.content[1].mode = 03644;
  install(spec);

  const struct {
    fs::path file;
    unsigned mode;
  } cases[] = {{f.live_tree(spec) / "Contents/MacOS/Quorvander", 0755},
               {f.root() / "content/data/levels.pak", 0755},
               {f.root() / "content/data/readme.txt", 0644}};
  for (const auto& c : cases) {
    struct stat st {};
    ASSERT_EQ(::stat(c.file.c_str(), &st), 0) << c.file;
    // Masking with 07777 rather than 0777 keeps the three special bits in the comparison; the
    // narrower mask would hide a setuid bit on disk.
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.file;
  }
}

// Runs twice over an installed release, first plainly and then with forced verification. Neither
// run may contact the server, whose log is cleared in between the install and the first of them.
TEST_F(RunTest, AReleaseAlreadyInstalledHasNothingToDo) {
  const ReleaseSpec spec = first_release();
  install(spec);
  const std::string recorded = testkit::read_file(f.root() / "installed.json");
  // The same record in another layout: only a rewrite brings the pretty form back.
  testkit::write_file(f.root() / "installed.json", nlohmann::json::parse(recorded).dump());
  f.server.clear_log();
  testkit::LogRecorder logs;

  auto outcome = run();
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*outcome, (InstallOutcome{false, "1.0.0", 0, 0}));
  EXPECT_TRUE(events.empty());
  // The compact text written above must be gone, so even a run with nothing to do writes its
  // record again.
  EXPECT_EQ(testkit::read_file(f.root() / "installed.json"), recorded);
  EXPECT_THAT(logs.lines(), Contains("INFO app_lib::update install: nothing to do, already at 1.0.0"));
  EXPECT_FALSE(fs::exists(f.root() / "journal.json"));

  auto repaired = run(true);
  ASSERT_TRUE(repaired) << repaired.error();
  EXPECT_EQ(*repaired, (InstallOutcome{false, "1.0.0", 0, 0}));
  // The fields are done, total, percent, text and phase. With 0 of 0 bytes the percentage is 100,
  // so an empty total counts as finished.
  EXPECT_EQ(events, (std::vector<ProgressEvent>{{0, 0, 100, "verifying Quorvander.app", "installing"}}));
  EXPECT_TRUE(f.server.requests().empty());
  // A tree that passes verification stays in place, and without a swap no older tree is retained.
  EXPECT_FALSE(install::can_roll_back(f.live_tree(spec)));
}

TEST_F(RunTest, PauseBeforeTheFirstBlobKeepsAJournalAndTheNextRunFinishes) {
  const ReleaseSpec spec = first_release();
  auto release = f.publish(spec);
  const std::uint64_t total = total_download(release.manifest);
  cancel->store(true);

  auto outcome = run();

  ASSERT_TRUE(outcome) << outcome.error();
  // A pause is a successful result with cancelled set, not an error. The total is already known
  // because the plan is made before any blob is fetched.
  EXPECT_EQ(*outcome, (InstallOutcome{true, "1.0.0", 0, total}));
  // The journal is written before the first blob arrives, hence the empty done list.
  EXPECT_EQ(testkit::read_file(f.root() / "journal.json"),
            "{\n  \"phase\": \"staging\",\n  \"release_counter\": 1,\n  \"game_version\": \"1.0.0\",\n  \"done\": []\n}");
  EXPECT_TRUE(f.server.requests().empty());
  EXPECT_FALSE(fs::exists(f.root() / "installed.json"));

  // A run that starts with the flag raised pauses, as the first one did, so it is lowered before
  // resuming.
  cancel->store(false);
  auto resumed = run();
  ASSERT_TRUE(resumed) << resumed.error();
  EXPECT_EQ(*resumed, (InstallOutcome{false, "1.0.0", total, total}));
  expect_installed(spec);
}

TEST_F(RunTest, RepairRefetchesOnlyTheDamagedTreeFileAndDropsTheDamagedTree) {
  const ReleaseSpec spec = first_release();
  auto release = install(spec);
  const fs::path live = f.live_tree(spec);
  // Read before the repair, because the swap puts another tree at this path. An equal inode
  // afterwards proves a hard link and not a fresh copy.
  const ino_t big_before = inode(live / "Contents/Resources/big.dat");
  // Both texts are 20 bytes long, so the damage shows in the hash and not in the size. That is why
  // the run below forces verification.
  testkit::write_file(live / "Contents/Info.plist", "<plist>X.X.X</plist>");  // same length, other bytes
  const auto& plist = release.manifest.executable_tree.files[1];
  f.server.clear_log();
  testkit::LogRecorder logs;

  auto outcome = run(true);

  ASSERT_TRUE(outcome) << outcome.error();
  // The plist has no .zst, so its 20 raw bytes are both total and done; the two intact files add
  // nothing.
  EXPECT_EQ(*outcome, (InstallOutcome{false, "1.0.0", plist.size, plist.size}));
  expect_installed(spec);
  ASSERT_EQ(f.server.requests().size(), 1u);
  EXPECT_EQ(f.server.requests()[0].path, "/blobs/" + plist.sha256.substr(0, 2) + "/" + plist.sha256);
  EXPECT_EQ(inode(live / "Contents/Resources/big.dat"), big_before) << "an intact file was not linked";
  // Within one version the damaged tree is no roll-back source: nothing is retained.
  EXPECT_FALSE(install::can_roll_back(live));
  EXPECT_FALSE(fs::exists(install::with_suffix(live, ".broken")));
  // Verification comes before the plan, so its event still reports 0 of 0 bytes.
  EXPECT_EQ(step_events().front(), (ProgressEvent{0, 0, 100, "verifying Quorvander.app", "installing"}));
  EXPECT_THAT(logs.lines(), Contains("INFO app_lib::update install plan: 0 content blob(s) missing, tree identity "
                                     "matches (1 of 3 tree file(s) need fetching), tree_stale=true"));
  EXPECT_THAT(logs.lines(), Contains("INFO app_lib::install tree: assembled 3 files: 2 linked from the live copy, 1 "
                                     "from staging"));
}

TEST_F(RunTest, ANewTreeIdentityWithUnchangedFilesSwapsWithoutDownloading) {
  const ReleaseSpec spec = first_release();
  auto release = install(spec);
  manifest::Manifest next = release.manifest;
  next.game_version = "1.0.1";
  next.release_counter = 2;
  // The file list is untouched and the identity alone differs. That is enough to assemble and
  // swap, with all three files taken from the live tree.
  next.executable_tree.sha256 = testkit::sha256_hex("another identity");
  f.write_pending(next);
  f.server.clear_log();

  auto outcome = run();

  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*outcome, (InstallOutcome{false, "1.0.1", 0, 0}));
  EXPECT_TRUE(f.server.requests().empty());
  EXPECT_EQ(events, (std::vector<ProgressEvent>{{0, 0, 100, "applying the update", "installing"},
                                                {0, 0, 100, "assembling Quorvander.app", "installing"},
                                                {0, 0, 100, "replacing the game", "installing"}}));
  // The version moved from 1.0.0 to 1.0.1, so the replaced tree is retained, unlike in a repair
  // within one version.
  EXPECT_TRUE(install::can_roll_back(f.live_tree(spec)));
  EXPECT_THAT(testkit::read_file(f.root() / "installed.json"),
              HasSubstr("\"executableTree\": \"" + next.executable_tree.sha256 + "\""));
}

TEST_F(RunTest, AReleaseWithoutTreeInstallsContentOnly) {
  ReleaseSpec spec = first_release();
  spec.tree_root.clear();  // the tree's files stay listed, and are ignored
  auto release = f.publish(spec);
  // Cleared in the local copy after publishing: the published manifest keeps its list, while
  // total_download counts content alone.
  release.manifest.executable_tree.files.clear();
  const std::uint64_t total = total_download(release.manifest);

  auto outcome = run(true);

  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*outcome, (InstallOutcome{false, "1.0.0", total, total}));
  expect_installed(spec);
  EXPECT_FALSE(fs::exists(f.root() / "game"));
  // rfind at position 0 is a prefix test. The run was forced, yet without a tree there is nothing
  // to verify.
  for (const auto& e : events) EXPECT_NE(e.current.rfind("verifying", 0), 0u) << e.current;
  EXPECT_EQ(step_events().back(), (ProgressEvent{total, total, 100, "applying the update", "installing"}));
}

TEST_F(RunTest, DoneEqualsTotalAfterReuseAndRawFallbackEvenWhenTheCounterRanPast) {
  ReleaseSpec spec = first_release();
  spec.content.push_back({"data/last.pak", std::string(200000, 'z'), 0, true});  // tiny .zst, big raw blob
  auto release = f.publish(spec);
  // The total uses the tiny .zst size of last.pak and includes the 7 staged bytes of the readme.
  // The run downloads 200000 bytes for the one and none for the other, and must still end with
  // done equal to total.
  const std::uint64_t total = total_download(release.manifest);
  // One blob is already staged from an earlier run.
  const auto& readme = release.manifest.content[1];
  fs::create_directories(f.staging());
  testkit::write_file(f.staging() / readme.sha256, "read me");
  // The CDN lost the .zst of the last blob, and its raw form comes slowly enough for byte events.
  const auto& last = release.manifest.content[2];
  const std::string last_blob = "/blobs/" + last.sha256.substr(0, 2) + "/" + last.sha256;
  fs::remove(f.cdn() / ("blobs/" + last.sha256.substr(0, 2) + "/" + last.sha256 + ".zst"));
  testkit::Fault slow;
  // 4000 bytes every 10 ms split the 200000 bytes into 50 pieces over about half a second, long
  // enough for the throttle to let byte events through.
  slow.trickle_bytes = 4000;
  slow.trickle_every = std::chrono::milliseconds(10);
  f.server.set_fault(last_blob, slow);
  testkit::LogRecorder logs;

  auto outcome = run();

  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*outcome, (InstallOutcome{false, "1.0.0", total, total}));
  expect_installed(spec);
  EXPECT_EQ(f.server.count("/blobs/" + readme.sha256.substr(0, 2) + "/" + readme.sha256), 0u);
  EXPECT_EQ(f.server.count(last_blob), 1u);
  EXPECT_THAT(logs.lines(), Contains("WARN app_lib::install install: " + f.server.url(last_blob) +
                                     ".zst is missing; downloading the raw blob"));
  bool ran_past = false;
  // Even uncompressed, the other blobs come to 105027 bytes, so the raw blob carries the counter
  // past the total. The byte count may show that, but the percentage has to stop at 100.
  for (const auto& e : events) {
    EXPECT_LE(e.percent, 100);
    if (e.phase == "downloading" && e.done_bytes > total) {
      ran_past = true;
      EXPECT_EQ(e.percent, 100);
    }
  }
  EXPECT_TRUE(ran_past) << "no byte event came while the counter was above the total";
}

// Tampers with one file after the assembly, before the verification.
struct Tamper {
  const char* name;
  bool copied_from_staging;  // else the tampered file was linked from the live tree
  // Spoils the staged blob as well, so that the copy and its source agree on the wrong bytes.
  bool staged_blob_too;
};

// Each case installs 1.0.0, updates to 1.1.0 and spoils one assembled file. The error must then
// name the origin of that file, and the old release must remain.
TEST_F(RunTest, VerificationFailuresSayWhereTheDifferenceCameFrom) {
  const Tamper cases[] = {
      {"a linked file changed", false, false},
      {"a copy of a good staged blob changed", true, false},
      {"the staged blob itself is wrong", true, true},
  };
  for (const Tamper& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::InstallFixture machine;  // a fresh one per case
    const ReleaseSpec spec = first_release();
    machine.publish(spec);
    ASSERT_TRUE(update::run([](const ProgressEvent&) {}, cancel, false));
    ReleaseSpec next = spec;
    next.game_version = "1.1.0";
    next.release_counter = 2;
    // The plist is the one tree file that changes, so it comes from staging, while big.dat is
    // linked from the live tree. The choice of index 1 or 2 below rests on this.
    next.tree_files[1].bytes = "<plist>1.1.0</plist>";
    auto release = machine.publish(next);

    const fs::path live = machine.live_tree(spec);
    const fs::path fresh = install::with_suffix(live, ".new");
    const auto& target = release.manifest.executable_tree.files[c.copied_from_staging ? 1 : 2];
    // As long as the real file, so the size cannot give the change away.
    const std::string bad(target.size, '#');
    install::set_pause_point_hook(&call_at_point);
    g_at_point = [&](std::string_view point) {
      if (point != "assembled") return;
      // Written through the name: a linked file changes in the live tree too, as it would
      // under a program that rewrites it.
      testkit::write_file(fresh / target.path, bad);
      if (c.staged_blob_too) testkit::write_file(machine.staging() / target.sha256, bad);
    };
    testkit::LogRecorder logs;

    auto outcome = update::run([](const ProgressEvent&) {}, cancel, false);
    // The closure refers to locals of this iteration, so the hook goes before an ASSERT can leave
    // the test.
    install::set_pause_point_hook(nullptr);

    ASSERT_FALSE(outcome);
    std::string hint;
    if (!c.copied_from_staging) {
      hint = " (" + target.path +
             " was reused from the copy already installed: it hashed correctly during assembly and differs now, so "
             "something on this machine is rewriting it; try REPAIR, which re-downloads it instead)";
    } else if (!c.staged_blob_too) {
      hint = " (the staged download is CORRECT, so the copy onto disk came out different; suspect the filesystem, "
             "disk, or security software rewriting files)";
    } else {
      hint = " (the STAGED DOWNLOAD is itself wrong: " + (machine.staging() / target.sha256).string() +
             " hashes to " + testkit::sha256_hex(bad) + "; delete the install folder and reinstall)";
    }
    const std::string error = "hash mismatch for " + target.path + ": manifest says " + target.sha256 +
                              ", downloaded bytes are " + testkit::sha256_hex(bad);
    EXPECT_EQ(outcome.error(), "assembled Quorvander.app does not match the manifest: " + error + hint);
    EXPECT_THAT(logs.lines(),
                Contains("ERROR app_lib::update install: Quorvander.app failed verification: " + error + hint));
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_THAT(testkit::read_file(machine.root() / "installed.json"), HasSubstr("\"gameVersion\": \"1.0.0\""));
    // Reads the plist and not big.dat: in the linked case the live big.dat shares its inode with
    // the spoiled file and has changed too.
    EXPECT_EQ(testkit::read_file(live / "Contents/Info.plist"), "<plist>1.0.0</plist>");
  }
}

// Runs a command through the real dispatcher.
struct Answered {
  bool ok;
  std::string json;
};
// The answer arrives through a callback that may run on another thread, so the promise carries it
// back and get() blocks until it is there. The callback refers to the local promise, which is why
// this function must not return earlier.
Answered call(commands::Dispatcher& d, std::string_view name) {
  std::promise<Answered> p;
  auto future = p.get_future();
  d.handle(name, nlohmann::json::object(), [&](bool ok, std::string json) { p.set_value({ok, std::move(json)}); });
  return future.get();
}

class CommandTest : public RunTest {
 protected:
  testkit::FakeApp app;
  // Has to follow app, because members are built in declaration order and this initialiser uses
  // it.
  commands::Dispatcher dispatcher{app, cancel, {}};
};

TEST_F(CommandTest, InstallClearsAnEarlierPauseAndEmitsInstallProgress) {
  auto release = f.publish(first_release());
  const std::uint64_t total = total_download(release.manifest);
  // A direct update::run pauses when it starts with the flag raised. The command completes, so it
  // has to lower the flag first.
  cancel->store(true);

  const Answered answer = call(dispatcher, "install_update");

  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.json, "{\"cancelled\":false,\"version\":\"1.0.0\",\"doneBytes\":" + std::to_string(total) +
                             ",\"totalBytes\":" + std::to_string(total) + "}");
  const auto emitted = app.events();
  ASSERT_FALSE(emitted.empty());
  for (const auto& e : emitted) EXPECT_EQ(e.name, "install-progress");
  EXPECT_EQ(emitted.back().payload.dump(), "{\"doneBytes\":" + std::to_string(total) + ",\"totalBytes\":" +
                                               std::to_string(total) +
                                               ",\"percent\":100,\"current\":\"replacing the game\","
                                               "\"phase\":\"installing\"}");
}

TEST_F(CommandTest, FailuresAreLoggedWithTheCommandsLabel) {
  // No pending pair at all.
  fs::create_directories(f.root());
  testkit::LogRecorder logs;
  for (const char* command : {"install_update", "repair_install"}) {
    const Answered answer = call(dispatcher, command);
    EXPECT_FALSE(answer.ok);
    // Errors are answered as a JSON string, hence the inner quotes. Both commands give the same
    // message, and the label in the log tells them apart.
    EXPECT_EQ(answer.json, "\"no checked release to install: check for updates first\"");
  }
  EXPECT_THAT(logs.lines(), Contains("WARN app_lib install failed: no checked release to install: check for updates first"));
  EXPECT_THAT(logs.lines(), Contains("WARN app_lib repair failed: no checked release to install: check for updates first"));
}

TEST_F(CommandTest, AMissingBlobFailsTheRunAndLeavesTheJournal) {
  ReleaseSpec spec = first_release();
  auto release = f.publish(spec);
  const auto& pak = release.manifest.content[0];
  const std::string raw = "/blobs/" + pak.sha256.substr(0, 2) + "/" + pak.sha256;
  testkit::Fault gone;
  // A 500 is not handled like the missing .zst in the fallback test: the raw blob exists, yet the
  // run fails with the .zst address in its error.
  gone.status = 500;
  f.server.set_fault(raw + ".zst", gone);
  testkit::LogRecorder logs;

  const Answered answer = call(dispatcher, "install_update");

  EXPECT_FALSE(answer.ok);
  EXPECT_THAT(answer.json, HasSubstr("download failed for " + f.server.url(raw) + ".zst: "));
  EXPECT_THAT(logs.lines(), Contains(::testing::StartsWith("ERROR app_lib::update install: fetching data/levels.pak (" +
                                                           pak.sha256 + ") failed: download failed for ")));
  EXPECT_THAT(testkit::read_file(f.root() / "journal.json"), HasSubstr("\"phase\": \"staging\""));
  EXPECT_FALSE(fs::exists(f.root() / "installed.json"));
}


TEST_F(CommandTest, ARunningGameRefusesBothCommands) {
  auto release = f.publish(first_release());
  // Started from the path of the live executable. The release is published beforehand, so the
  // refusal cannot come from a missing pending release.
  testkit::SleepingProcess game(f.root() / "game/Quorvander.app/Contents/MacOS/Quorvander", true);
  ASSERT_GT(game.pid(), 0);
  testkit::LogRecorder logs;

  for (const char* command : {"install_update", "repair_install"}) {
    const Answered answer = call(dispatcher, command);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json, "\"Quorvander is running. Close it before installing an update.\"");
  }
  const auto lines = logs.lines();
  EXPECT_THAT(lines, Contains("WARN app_lib::update install refused: the game is running"));
  EXPECT_THAT(lines, Contains("WARN app_lib install failed: Quorvander is running. Close it before installing an update."));
  EXPECT_THAT(lines, Contains("WARN app_lib repair failed: Quorvander is running. Close it before installing an update."));
  // The refusal comes before any request or journal, so a running game leaves no trace of an
  // attempted install.
  EXPECT_TRUE(f.server.requests().empty());
  EXPECT_FALSE(fs::exists(f.root() / "journal.json"));
}

}  // namespace

namespace {

TEST_F(RunTest, AnEmptyInstallRootIsTheWorkingFolder) {
  const ReleaseSpec spec = first_release();
  f.publish(spec);
  const fs::path before = fs::current_path();
  fs::current_path(f.root());
  f.env.set("QUOR_INSTALL_ROOT", "");
  auto outcome = run();
  // The working folder belongs to the whole process, so it is restored before the ASSERT, which
  // could return and leave later tests in the wrong place.
  fs::current_path(before);
  ASSERT_TRUE(outcome) << outcome.error();
  expect_installed(spec);
}

// The previous record rotates only with the tree a swap retains, so a roll-back always returns
// to a tree and a record of the same release.
TEST_F(RunTest, ThePreviousRecordDescribesTheRetainedTree) {
  const ReleaseSpec v1 = first_release();
  ReleaseSpec v2 = v1;
  v2.game_version = "2.0.0";
  v2.release_counter = 2;
  v2.tree_files[1].bytes = "<plist>2.0.0</plist>";
  ReleaseSpec v3 = v2;  // new content, the same tree
  v3.game_version = "3.0.0";
  v3.release_counter = 3;
  v3.content[1].bytes = "read me again";
  install(v1);
  install(v2);
  const fs::path live = f.live_tree(v2);
  ASSERT_TRUE(install::can_roll_back(live));
  // The swap to 2.0.0 retained the 1.0.0 tree, so the previous record must name 1.0.0 as well.
  EXPECT_THAT(testkit::read_file(f.root() / "installed-manifest.prev.json"), HasSubstr("\"game_version\":\"1.0.0\""));

  struct Step {
    const char* name;
    const ReleaseSpec& spec;
    bool repair;
  } steps[] = {{"an update that keeps the tree", v3, false}, {"a repair of a damaged tree", v3, true}};
  // The steps build on each other: the second damages the tree left by the first. Moving to 3.0.0
  // swaps no tree, and rotating the record there would put 2.0.0 beside a 1.0.0 tree. The repair
  // does swap, but drops the damaged tree, so the 1.0.0 pair stays.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    if (s.repair) testkit::write_file(live / "Contents/Info.plist", "<plist>damaged</plist>");
    install::set_pause_point_hook(nullptr);
    f.publish(s.spec);
    auto outcome = run(s.repair);
    ASSERT_TRUE(outcome) << outcome.error();
    expect_installed(s.spec);
    EXPECT_EQ(testkit::InstallFixture::files_under(install::with_suffix(live, ".prev")),
              testkit::expected_files(v1.tree_files));
    EXPECT_THAT(testkit::read_file(f.root() / "installed-manifest.prev.json"),
                HasSubstr("\"game_version\":\"1.0.0\""));
  }
}

}  // namespace
