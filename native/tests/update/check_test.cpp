/*
 * Runs update::check against releases published on a test server and compares the state, counts,
 * texts and log lines it gives and the files it leaves in the install root. Most tests publish a
 * signed release, lay an installed one on disk with install_by_hand, change one thing and wait for
 * the check's result. A check that gets through leaves the manifest and its signature as a pending
 * pair, and update::load_pending is tested on reading such a pair back. The last test sends the
 * check through the command dispatcher instead of calling it directly.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "config/installed_state.h"
#include "config/public_key.h"
#include "install/journal.h"
#include "support/awaited.h"
#include "support/install_fixture.h"
#include "support/log_recorder.h"
#include "support/sleeping_process.h"
#include "update/check.h"
#include "update/human_bytes.h"

namespace {

namespace fs = std::filesystem;
using testkit::ReleaseFile;
using testkit::ReleaseSpec;

const std::string kManifestPath = "/rel/alpha/macos/manifest.json";
// Constants in one source file are initialised from top to bottom, so this has to stay below
// kManifestPath.
const std::string kSignaturePath = kManifestPath + ".sig";

// Two tree files and two content files, which the expected counts below rely on. The 3000 bytes of
// sounds.pak are what the "3 KB" texts stand for, so changing its length changes those too.
ReleaseSpec sample_release() {
  ReleaseSpec spec;
  spec.game_version = "1.4.0";
  spec.tree_root = "Quorvander.app";
  spec.tree_files = {{"Contents/MacOS/Quorvander", "#!/bin/sh\nexit 0\n", 0755, true},
                     {"Contents/Info.plist", "<plist/>", 0644, false}};
  spec.content = {{"data/levels.pak", std::string(5000, 'L'), 0644, true},
                  {"data/sounds.pak", std::string(3000, 'S'), 0644, false}};
  return spec;
}

// Takes zsize when the manifest entry has one and the plain size otherwise, so the expected totals
// follow the published manifest instead of fixed numbers.
std::uint64_t download_size(const manifest::FileEntry& e) { return e.zsize.value_or(e.size); }

class CheckTest : public ::testing::Test {
 protected:
  // Lays the release's files on disk and records it as installed, as a finished run would.
  void install_by_hand(const testkit::PublishedRelease& release, const ReleaseSpec& spec) {
    for (const ReleaseFile& file : spec.content) write(f.root() / "content" / file.path, file.bytes);
    for (const ReleaseFile& file : spec.tree_files) write(f.live_tree(spec) / file.path, file.bytes);
    // A failed ASSERT here returns only from this helper; the calling test goes on and fails at
    // its own expectations.
    ASSERT_TRUE(config::write_installed(f.root(), release.manifest));
  }
  static void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    testkit::write_file(path, bytes);
  }
  testkit::PublishedRelease publish(const ReleaseSpec& spec) { return testkit::publish_release(f.cdn(), spec, f.key); }

 public:
  // Public because the damage callbacks reach it through a CheckTest&, and a derived test class
  // may not use a protected member through a reference to its base.
  testkit::InstallFixture f;
};

TEST_F(CheckTest, NothingInstalledCountsEveryFileAndStoresThePendingPair) {
  ReleaseSpec spec = sample_release();
  auto release = publish(spec);
  // Replaces the published signature with one that has white space around it. The check must still
  // verify it and, as the comparison with the stored .sig file shows, write it without the
  // padding.
  f.server.put(kSignaturePath, "\n  " + release.signature + " \r\n");
  auto result = testkit::awaited(update::check());
  ASSERT_TRUE(result) << result.error();
  // The expected total goes over both lists of the manifest, content and tree, as all four files
  // are to be downloaded.
  std::uint64_t bytes = 0;
  for (const auto& e : release.manifest.content) bytes += download_size(e);
  for (const auto& e : release.manifest.executable_tree.files) bytes += download_size(e);
  EXPECT_EQ(result->state, "install");
  EXPECT_EQ(result->installed_version, std::nullopt);
  EXPECT_EQ(result->target_version, "1.4.0");
  EXPECT_EQ(result->file_count, 4u);
  EXPECT_EQ(result->download_bytes, bytes);
  EXPECT_EQ(result->detail, "1.4.0 \u00b7 4 files \u00b7 " + update::human_bytes(bytes));
  EXPECT_EQ(testkit::read_file(f.root() / "pending-manifest.json"), release.document);
  EXPECT_EQ(testkit::read_file(f.root() / "pending-manifest.json.sig"), release.signature);
  // Compared as text, so the order of the keys is fixed as well, and a missing installed version
  // must appear as null instead of being left out.
  EXPECT_EQ(update::to_json(*result).dump(),
            R"({"state":"install","installedVersion":null,"targetVersion":"1.4.0","downloadBytes":)" +
                std::to_string(bytes) + R"(,"fileCount":4,"detail":")" + result->detail + "\"}");
}

TEST_F(CheckTest, StatesAgainstWhatIsOnDisk) {
  struct Case {
    std::string name;
    std::function<void(CheckTest&, const ReleaseSpec&)> damage;
    std::string state;
    std::string detail;  // with {size} for human_bytes of the expected bytes
    std::uint64_t count;
  };
  // Deleting the tree folder asks for an update with 0 files, because the installed release
  // already lists all of the tree's files and such entries are not counted. The damaged sounds.pak
  // keeps its length of 3000 bytes, so comparing sizes alone would not find it.
  const std::vector<Case> cases = {
      {"intact", [](CheckTest&, const ReleaseSpec&) {}, "ready", "Quorvander 1.4.0 is up to date.", 0},
      {"tree folder deleted", [](CheckTest& t, const ReleaseSpec& s) { fs::remove_all(t.f.live_tree(s)); },
       "updateReady", "1.4.0 \u00b7 0 files \u00b7 0 B", 0},
      {"one content file damaged",
       [](CheckTest& t, const ReleaseSpec&) { testkit::write_file(t.f.root() / "content/data/sounds.pak", std::string(3000, 'X')); },
       "updateReady", "1.4.0 \u00b7 1 files \u00b7 3 KB", 1},
      {"one content file missing",
       [](CheckTest& t, const ReleaseSpec&) { fs::remove(t.f.root() / "content/data/sounds.pak"); },
       "updateReady", "1.4.0 \u00b7 1 files \u00b7 3 KB", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the record, the files and the pending pair of the case before, so that no case can
    // pass on leftovers.
    fs::remove_all(f.root());
    ReleaseSpec spec = sample_release();
    auto release = publish(spec);
    install_by_hand(release, spec);
    c.damage(*this, spec);
    auto result = testkit::awaited(update::check());
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->state, c.state);
    EXPECT_EQ(result->installed_version, "1.4.0");
    EXPECT_EQ(result->detail, c.detail);
    EXPECT_EQ(result->file_count, c.count);
    // Written on every check that gets this far, also when nothing is needed.
    EXPECT_EQ(testkit::read_file(f.root() / "pending-manifest.json"), release.document);
  }
}

TEST_F(CheckTest, TreeRules) {
  // An empty tree root: the tree is ignored whatever the installed identity says.
  ReleaseSpec no_tree = sample_release();
  no_tree.tree_root.clear();
  no_tree.tree_files.clear();
  auto release = publish(no_tree);
  install_by_hand(release, no_tree);
  auto result = testkit::awaited(update::check());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->state, "ready");

  // A new tree whose entries repeat a digest, and share one with a needed content file: all
  // counted, nothing de-duplicated; entries the installed release lists are not counted.
  ReleaseSpec next = sample_release();
  next.game_version = "1.5.0";
  next.release_counter = 2;
  // The installed release is still the one without a tree, so the only digests it lists are those
  // of the old levels.pak and of sounds.pak.
  next.content[0].bytes = "new level data";
  next.tree_files = {{"Contents/MacOS/Quorvander", "#!/bin/sh\nexit 1\n", 0755, false},
                     {"Contents/Resources/a", "twin", 0644, false},
                     {"Contents/Resources/b", "twin", 0644, false},
                     {"Contents/Resources/levels", "new level data", 0644, false},
                     {"Contents/Resources/sounds", std::string(3000, 'S'), 0644, false}};
  auto newer = publish(next);
  result = testkit::awaited(update::check());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->state, "updateReady");
  // content: levels.pak changed (1); tree: exe, a, b, levels (sounds is listed by the installed content).
  EXPECT_EQ(result->file_count, 5u);
  // The script is 17 bytes, "twin" is 4 and counted twice, and "new level data" is 14 and counted
  // for the tree on top of its content entry. The 3000 bytes of the sounds copy are left out.
  std::uint64_t expected = download_size(newer.manifest.content[0]) + std::string("#!/bin/sh\nexit 1\n").size() + 4 + 4 + 14;
  EXPECT_EQ(result->download_bytes, expected);
}

// Many installed digests, in no particular order: each new tree file is looked up among them all.
TEST_F(CheckTest, ANewTreeCountsOnlyTheFilesNoInstalledEntryHolds) {
  ReleaseSpec installed = sample_release();
  // 61 is prime and does not divide 7919, so the 60 remainders all differ and every part has its
  // own digest. They run 0, 50, 39 and so on, which keeps the entries out of order.
  for (int i = 0; i < 60; ++i)
    installed.content.push_back({"data/part" + std::to_string(i), "part " + std::to_string(i * 7919 % 61), 0644, false});
  install_by_hand(publish(installed), installed);

  ReleaseSpec next = installed;
  next.game_version = "1.5.0";
  next.release_counter = 2;
  next.tree_files.clear();
  std::uint64_t expected_bytes = 0;
  // The first two content entries come from sample_release, so index i + 2 is the file data/part
  // i. The step of 3 gives 20 tree files whose bytes are already installed; none of them may be
  // counted.
  for (int i = 0; i < 60; i += 3) next.tree_files.push_back({"Contents/Resources/old" + std::to_string(i),
                                                            installed.content[i + 2].bytes, 0644, false});
  for (int i = 0; i < 4; ++i) {
    const std::string bytes = "new " + std::to_string(i);
    next.tree_files.push_back({"Contents/Resources/new" + std::to_string(i), bytes, 0644, false});
    // Each text, such as "new 0", is 5 bytes long, so the four files add up to 20.
    expected_bytes += bytes.size();
  }
  publish(next);
  auto result = testkit::awaited(update::check());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->state, "updateReady");
  EXPECT_EQ(result->file_count, 4u);
  EXPECT_EQ(result->download_bytes, expected_bytes);
}

TEST_F(CheckTest, AnUpdateCutShortInItsCommitIsNeverUpToDate) {
  ReleaseSpec spec = sample_release();
  install_by_hand(publish(spec), spec);
  struct Case {
    const char* name;
    // The files on disk match the recorded 1.4.0 in all cases; only the journal differs. It
    // overrides "ready" only if its phase is Committing and it names another release than the
    // recorded one, because then some files may already belong to that release.
    install::Journal journal;
    const char* state;
  } cases[] = {
      {"a run of 1.5.0 changed files and never recorded it", {install::Journal::Phase::Committing, 2, "1.5.0", {}},
       "updateReady"},
      {"a run of 1.5.0 only staged blobs", {install::Journal::Phase::Ready, 2, "1.5.0", {}}, "ready"},
      {"the recorded release's own run left its journal", {install::Journal::Phase::Committing, 1, "1.4.0", {}},
       "ready"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one install root, so each journal takes the place of the one saved before
    // it.
    ASSERT_TRUE(c.journal.save(f.root()));
    auto result = testkit::awaited(update::check());
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->state, c.state);
  }
}

TEST_F(CheckTest, AReleaseThatChangesNoFileIsRecorded) {
  ReleaseSpec older = sample_release();
  older.game_version = "1.3.0";
  // Gives the older release a different tree from the one installed next, so the previous record
  // describes something the current one does not.
  older.tree_files[1].bytes = "<plist>1.3</plist>";
  ReleaseSpec spec = sample_release();
  install_by_hand(publish(older), older);
  install_by_hand(publish(spec), spec);
  // Read before the check, to show afterwards that the check left this file as it was.
  const std::string previous = testkit::read_file(f.root() / "installed-manifest.prev.json");
  ReleaseSpec same_files = spec;
  // Only the version and the counter differ, so there is nothing to download. The check itself
  // then has to record 1.4.1 and counter 5, as no install run will follow to do it.
  same_files.game_version = "1.4.1";
  same_files.release_counter = 5;
  publish(same_files);

  auto result = testkit::awaited(update::check());

  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->state, "ready");
  EXPECT_EQ(result->installed_version, "1.4.1");
  EXPECT_EQ(config::installed_version(f.root()), "1.4.1");
  EXPECT_EQ(config::highest_counter_seen(f.root()), 5u);
  // No tree moved, so the previous record still describes the retained tree.
  EXPECT_EQ(testkit::read_file(f.root() / "installed-manifest.prev.json"), previous);
}

TEST_F(CheckTest, AnEmptyInstallRootIsTheWorkingFolder) {
  ReleaseSpec spec = sample_release();
  publish(spec);
  // The working folder belongs to the whole process. It is put back before the first ASSERT, since
  // a failing one would leave the test and run the later tests in the wrong folder.
  const fs::path before = fs::current_path();
  fs::create_directories(f.root());
  fs::current_path(f.root());
  f.env.set("QUOR_INSTALL_ROOT", "");
  auto result = testkit::awaited(update::check());
  fs::current_path(before);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->state, "install");
  EXPECT_TRUE(fs::exists(f.root() / "pending-manifest.json"));
}

TEST_F(CheckTest, RetriesOnceAfterABadSignature) {
  ReleaseSpec spec = sample_release();
  auto release = publish(spec);
  std::string good = release.signature;
  // A well-formed signature over other text: it decodes but does not verify. That is the failure
  // that leads to a second fetch, unlike the malformed text in the next test.
  std::string bad = f.key.sign("something else");
  testkit::LogRecorder log;
  struct Case {
    std::string name;
    std::string second;  // the signature served from the second request on
    bool ok;
  };
  for (const Case& c : {Case{"second good", good, true}, Case{"second bad", bad, false}}) {
    SCOPED_TRACE(c.name);
    // Resets the request counts, so that the 2 expected below covers this case alone.
    f.server.clear_log();
    f.server.put(kSignaturePath, bad);
    std::thread swap([&] {
      // The first fetch comes at once and the second about 3 s later, so a change after 1 s falls
      // between them. On a machine so slow that the first fetch takes over a second, the first
      // case would see the good signature too early.
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      f.server.put(kSignaturePath, c.second);
    });
    auto start = std::chrono::steady_clock::now();
    auto result = testkit::awaited(update::check());
    auto waited = std::chrono::steady_clock::now() - start;
    // Joined before any ASSERT can return, because destroying a thread that is still joinable ends
    // the program.
    swap.join();
    // The check waits 3 s; the bound leaves 100 ms of slack.
    EXPECT_GE(waited, std::chrono::milliseconds(2900));
    // Both files are fetched twice: the retry takes the pair again and not the signature alone.
    EXPECT_EQ(f.server.count(kSignaturePath), 2u);
    EXPECT_EQ(f.server.count(kManifestPath), 2u);
    if (c.ok) {
      EXPECT_TRUE(result) << result.error();
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), "manifest signature is not valid for this launcher's public key");
    }
  }
  // One warning per case: the second failure in "second bad" is returned as the error and
  // announces no further fetch.
  EXPECT_EQ(log.messages("app_lib::update", logging::Level::Warn),
            std::vector<std::string>(2, "check: the manifest signature did not verify; fetching the pair again in 3 s"));
}

TEST_F(CheckTest, FailuresBeforeAnyRetryOrRequest) {
  ReleaseSpec spec = sample_release();
  publish(spec);
  testkit::LogRecorder log;

  // Text that cannot be decoded is refused at once: one request, no warning about fetching again,
  // and no pending file.
  f.server.put(kSignaturePath, "not base64 at all!");
  auto malformed = testkit::awaited(update::check());
  ASSERT_FALSE(malformed);
  EXPECT_EQ(f.server.count(kSignaturePath), 1u);
  EXPECT_TRUE(log.messages("app_lib::update", logging::Level::Warn).empty());
  EXPECT_FALSE(fs::exists(f.root() / "pending-manifest.json"));

  // With the log emptied, the check for no requests at the end proves that a blank key is refused
  // before the network is used.
  f.server.clear_log();
  f.env.set("QUOR_RELEASE_PUBKEY", "   ");
  auto refused = testkit::awaited(update::check());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), config::refusal_text());
  EXPECT_TRUE(f.server.requests().empty());
}

TEST_F(CheckTest, SizesThatWouldWrapAreRefusedBeforeAnythingIsCounted) {
  // Four sizes of 2^62 and one byte: a wrapping sum would answer "5 files \u00b7 1 B".
  manifest::Manifest m = testkit::build_manifest(ReleaseSpec{});
  for (int i = 0; i < 5; ++i) {
    manifest::FileEntry entry = testkit::entry_for({"data/" + std::to_string(i) + ".pak", "x", 0, false});
    // Only the manifest claims these sizes, and the files themselves are not published. The
    // refusal has to come from adding up the entries.
    entry.size = i < 4 ? std::uint64_t{1} << 62 : 1;
    m.content.push_back(entry);
  }
  const std::string document = testkit::manifest_document(m);
  // The signature is valid for this document, so the sizes are the only reason left for refusing
  // it.
  testkit::publish_manifest(f.cdn(), "alpha", document, f.key.sign(document));

  auto result = testkit::awaited(update::check());
  ASSERT_FALSE(result) << result->detail;
  EXPECT_EQ(result.error(), "manifest is malformed: the file sizes add up to more than 18446744073709551615 bytes");
  EXPECT_FALSE(fs::exists(f.root() / "pending-manifest.json"));
}

TEST_F(CheckTest, PolicyUsesTheClockClampedAtTheEpoch) {
  ReleaseSpec spec = sample_release();
  // Ten seconds after the epoch. A clock thirty years before 1970 is clamped to 0, which is before
  // the expiry, so that check passes; the real clock is long past it.
  spec.expires = "1970-01-01T00:00:10Z";
  publish(spec);
  auto before_1970 = [] { return std::chrono::system_clock::time_point{} - std::chrono::hours(24 * 365 * 30); };
  EXPECT_EQ(update::unix_seconds(before_1970()), 0);
  auto early = testkit::awaited(update::check(before_1970));
  EXPECT_TRUE(early) << early.error();
  auto now = testkit::awaited(update::check());
  ASSERT_FALSE(now);
  EXPECT_NE(now.error().find("expired"), std::string::npos) << now.error();
}

TEST_F(CheckTest, PendingPairWriteFailureIsTheSystemTextAlone) {
  publish(sample_release());
  // A regular file stands where a parent folder is needed, so creating the install root fails with
  // error 20. The text must reach the caller with no prefix added.
  testkit::write_file(f.scratch.path() / "plain-file", "x");
  f.env.set("QUOR_INSTALL_ROOT", (f.scratch.path() / "plain-file" / "root").string());
  auto result = testkit::awaited(update::check());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Not a directory (os error 20)");
}

TEST_F(CheckTest, LoadPendingTexts) {
  ReleaseSpec spec = sample_release();
  spec.expires = "2001-01-01T00:00:00Z";  // expired since: still loads
  // No check runs in this test: after this call the pending pair is already on disk, and the steps
  // below damage it one file at a time.
  auto release = f.publish(spec);
  const fs::path manifest_file = f.root() / "pending-manifest.json";
  const fs::path signature_file = f.root() / "pending-manifest.json.sig";
  auto loaded = update::load_pending(f.root(), f.key.public_key());
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, release.manifest);

  // These bytes are not valid UTF-8. An unreadable signature gives the same text as an absent one,
  // since checking again replaces it in either case.
  testkit::write_file(signature_file, "\xff\xfe");
  EXPECT_EQ(update::load_pending(f.root(), f.key.public_key()).error(),
            "the checked release has no signature on disk: check for updates again");
  fs::remove(signature_file);
  EXPECT_EQ(update::load_pending(f.root(), f.key.public_key()).error(),
            "the checked release has no signature on disk: check for updates again");
  // Both files are gone now, and the manifest's text is the one that is returned.
  fs::remove(manifest_file);
  EXPECT_EQ(update::load_pending(f.root(), f.key.public_key()).error(),
            "no checked release to install: check for updates first");
  // One added space leaves the JSON's meaning alone but changes the signed bytes, so verification
  // must fail.
  testkit::write_file(manifest_file, release.document + " ");
  testkit::write_file(signature_file, release.signature);
  EXPECT_EQ(update::load_pending(f.root(), f.key.public_key()).error(),
            "manifest signature is not valid for this launcher's public key");

  // A file that opens but cannot be read is no file, not an empty one.
  fs::remove(signature_file);
  fs::create_directory(signature_file);
  EXPECT_EQ(update::load_pending(f.root(), f.key.public_key()).error(),
            "the checked release has no signature on disk: check for updates again");
  fs::remove(manifest_file);
  fs::create_directory(manifest_file);
  EXPECT_EQ(update::load_pending(f.root(), f.key.public_key()).error(),
            "no checked release to install: check for updates first");

  // The pending manifest is read through no link, even to the right document.
  fs::remove(manifest_file);
  fs::remove(signature_file);
  testkit::write_file(f.scratch.path() / "elsewhere.json", release.document);
  // The link leads to the right document and the signature beside it is good, so the link itself
  // is the only cause for refusal.
  fs::create_symlink(f.scratch.path() / "elsewhere.json", manifest_file);
  testkit::write_file(signature_file, release.signature);
  EXPECT_EQ(update::load_pending(f.root(), f.key.public_key()).error(),
            "no checked release to install: check for updates first");
}

// The manifest's body lies beside the pending pair only while a check runs: a successful check
// moves it to the pending name, a failed one removes it and leaves the earlier pair, and the
// bodies a killed check left under another process id are swept; names that only look alike stay,
// and so does the body of a check in flight in another process that lives.
TEST_F(CheckTest, TheManifestBodyFileLivesOnlyWhileItsCheckRuns) {
  ReleaseSpec spec = sample_release();
  auto release = publish(spec);
  fs::create_directories(f.root());
  // A process id that is surely gone: a child that has ended and been reaped.
  const pid_t gone = ::fork();
  // _exit leaves the child without running the exit handlers or flushing the output buffers it
  // copied from the test process.
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  // Until it is reaped, an ended child still holds its process id and could be taken for a running
  // one.
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::string other = std::to_string(gone);
  testkit::SleepingProcess checking("/bin/sleep");
  const std::string alive = std::to_string(checking.pid());
  // The two forms that are swept: the bare process id, and the id followed by a dash and a number.
  const std::vector<std::string> stale = {"pending-manifest.qvtmp" + other, "pending-manifest.qvtmp" + other + "-7"};
  // Near misses that must stay: no id, a dash without a number, a letter after or before the id, a
  // second number, and another base name. The last has the right form, but its process is alive.
  const std::vector<std::string> kept = {"pending-manifest.qvtmp", "pending-manifest.qvtmp" + other + "-",
                                         "pending-manifest.qvtmp" + other + "x", "pending-manifest.qvtmpx" + other,
                                         "pending-manifest.qvtmp" + other + "-7-1", "journal.qvtmp" + other,
                                         "pending-manifest.qvtmp" + alive + "-0"};
  for (const auto& name : stale) testkit::write_file(f.root() / name, "half a manifest");
  for (const auto& name : kept) testkit::write_file(f.root() / name, "not ours");
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(f.root())) out.push_back(e.path().filename().string());
    // A directory is listed in no fixed order, so both lists are sorted before they are compared.
    std::sort(out.begin(), out.end());
    return out;
  };
  std::vector<std::string> expected = kept;
  // A successful check adds the lock and the pending pair, and no body file of its own.
  expected.insert(expected.end(), {"install.lock", "pending-manifest.json", "pending-manifest.json.sig"});
  std::sort(expected.begin(), expected.end());

  auto result = testkit::awaited(update::check());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(names(), expected);
  EXPECT_EQ(testkit::read_file(f.root() / "pending-manifest.json"), release.document);

  ReleaseSpec expired = sample_release();
  expired.expires = "2001-01-01T00:00:00Z";
  // This release is correctly signed but expired. The check must fail and leave the pair of the
  // earlier one, so the file still equals the first document.
  publish(expired);
  auto refused = testkit::awaited(update::check());
  ASSERT_FALSE(refused);
  EXPECT_EQ(names(), expected);
  EXPECT_EQ(testkit::read_file(f.root() / "pending-manifest.json"), release.document);

  // A check that stores nothing from an install root it had to make keeps no body in it (the
  // root's lock, taken once the body is verified, stays).
  fs::remove_all(f.root());
  // The expired release is still the one being served, so this check fails too, now in a root that
  // it has to make first.
  ASSERT_FALSE(testkit::awaited(update::check()));
  EXPECT_EQ(names(), (std::vector<std::string>{"install.lock"}));
}

}  // namespace

#include <future>

#include "commands/dispatcher.h"
#include "support/fake_app.h"

namespace {

TEST_F(CheckTest, CommandLogsItsFailureAndRejectsWithTheText) {
  testkit::LogRecorder log;
  f.env.set("QUOR_RELEASE_PUBKEY", "");
  testkit::FakeApp app;
  commands::Dispatcher dispatcher(app, lib::make_cancel_flag(), {});
  // The reply may come from another thread, so the test waits on the future before it looks at the
  // answer or the log.
  std::promise<std::pair<bool, std::string>> answer;
  dispatcher.handle("check_for_update", nlohmann::json::object(),
                    [&](bool ok, std::string j) { answer.set_value({ok, j}); });
  auto [ok, json] = answer.get_future().get();
  EXPECT_FALSE(ok);
  // The rejection is a JSON string, so the expected text is dumped as well, which adds the quotes.
  // The "check failed: " prefix belongs to the log line only.
  EXPECT_EQ(json, nlohmann::json(config::refusal_text()).dump());
  EXPECT_EQ(log.messages("app_lib", logging::Level::Warn),
            std::vector<std::string>{"check failed: " + config::refusal_text()});
}

}  // namespace
