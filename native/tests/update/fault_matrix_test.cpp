// Every fault a player's network, disk or machine can throw at an update, each through a whole
// run of update::run from release 1 to release 2: the run ends with the stated error (leaving
// release 1 installed and playable) or copes on its own, and once the fault is gone the next
// run ends exactly at release 2.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "game/watch.h"
#include "install/journal.h"
#include "install/pause_points.h"
#include "support/sleeping_process.h"
#include "support/awaited.h"
#include "support/blob_store.h"
#include "support/fake_app.h"
#include "support/install_fixture.h"
#include "support/mount.h"
#include "update/check.h"
#include "update/run.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testkit::InstallFixture;
using testkit::ReleaseFile;
using testkit::ReleaseSpec;
using ::testing::HasSubstr;

ReleaseSpec release(int v) {
  return testkit::numbered_release(v, {.compressed = 1'500'000, .raw = 150'000, .executable = 20'000, .shared_resource = 50'000});
}

const ReleaseSpec kOld = release(1), kNew = release(2);

// Release 2 with seven content paths that share one blob: one download, seven files written.
ReleaseSpec seven_paths_release() {
  ReleaseSpec spec = release(2);
  for (int i = 1; i < 7; ++i)
    spec.content.push_back({"data/levels-" + std::to_string(i) + ".pak", spec.content[0].bytes, 0, true});
  return spec;
}
const ReleaseSpec kSevenPaths = seven_paths_release();
const ReleaseFile& kRawFile = kNew.content[1];
const ReleaseFile& kZstFile = kNew.content[0];

std::string raw_path(const ReleaseFile& file) { return testkit::blob_path(testkit::sha256_hex(file.bytes)); }

// The pause-point hook is a plain function pointer; cases hand it a closure through this.
std::function<void(std::string_view)> g_at_point;
void call_at_point(std::string_view point) {
  if (g_at_point) g_at_point(point);
}

using testkit::Mount;


// One player's machine with release 1 installed and release 2 checked.
struct World {
  void install_old(const ReleaseSpec& target) {
    f.publish(kOld);
    auto first = run();
    ASSERT_TRUE(first) << first.error();
    f.publish(target);
    f.server.clear_log();
    before_tree = InstallFixture::files_under(f.live_tree(kNew));
  }

  support::Result<update::InstallOutcome> run() {
    cancel->store(false);
    return update::run([](const update::ProgressEvent&) {}, cancel, false);
  }

  // Fills the install root's file system to the last byte, or to `spare` bytes before it.
  void fill_disk(std::uintmax_t spare = 0) {
    const fs::path filler = f.root() / "filler";
    int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(65536, 'f');
    for (std::size_t n = block.size(); n >= 1; n /= 2)
      while (::write(fd, block.data(), n) == static_cast<ssize_t>(n)) {
      }
    ::close(fd);
    if (spare) fs::resize_file(filler, fs::file_size(filler) - spare);
  }

  InstallFixture f;
  lib::CancelFlag cancel = lib::make_cancel_flag();
  std::map<std::string, std::string> before_tree;
  std::optional<Mount> mount;
  std::optional<testkit::SleepingProcess> game;
  std::vector<update::InstallOutcome> outcomes;  // of a cancelled run
};

struct FaultCase {
  const char* name;
  // Sets the fault up before the run; answers why the case cannot run here, or nothing.
  std::function<std::optional<std::string>(World&)> arrange;
  // Texts the failing run's error holds; empty: the run copes and completes release 2, or
  // answers a cancelled outcome when `cancelled` says so.
  std::vector<std::string> error_has;
  bool cancelled = false;
  // Takes the fault away again.
  std::function<void(World&)> lift = [](World&) {};
  // Extra checks once the resumed run completed.
  std::function<void(World&)> after_resume = [](World&) {};
  // The release the update goes to.
  const ReleaseSpec* target = &kNew;
  // The failing run got as far as the content commit, which left content files of both releases.
  bool mixes_content = false;
  // Extra checks right after the failing run, before the fault is lifted.
  std::function<void(World&)> after_failure = [](World&) {};
};

std::optional<std::string> none() { return std::nullopt; }

void set(World& w, const std::string& path, testkit::Fault fault) { w.f.server.set_fault(path, fault); }

// The resumed request of a blob picked up where the faulty run stopped.
void resumed_with_range(World& w) {
  const auto seen = w.f.server.requests_to(raw_path(kRawFile));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_THAT(seen[0].header("Range"), ::testing::MatchesRegex("bytes=[1-9][0-9]*-"));
}

// The run asked for the rest of the 60,000-byte partial it found.
void asked_from_the_partials_end(World& w) {
  const auto seen = w.f.server.requests_to(raw_path(kRawFile));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("Range"), "bytes=60000-");
}

std::optional<std::string> mount_tmpfs(World& w, const char* size) {
  w.mount.emplace(w.f.root(), "tmpfs", "tmpfs", 0, size);
  if (!w.mount->error().empty()) return "cannot mount a tmpfs here (" + w.mount->error() + "); run as root";
  return std::nullopt;
}

// The blobs of the update in the order the run fetches them, with their download sizes.
const ReleaseFile* const kFetchOrder[] = {&kNew.content[0], &kNew.content[1], &kNew.tree_files[0], &kNew.tree_files[1]};
std::uint64_t download_size(const ReleaseFile& file) {
  const auto entry = testkit::entry_for(file);
  return entry.zsize.value_or(entry.size);
}

// The player pauses as the k-th blob is staged. The flag is only looked at before a blob, so a
// pause after the last one lets the run finish.
FaultCase pause_after(std::size_t k, const char* name) {
  const bool last = k == std::size(kFetchOrder);
  return {.name = name,
          .arrange =
              [k](World& w) {
                g_at_point = [&w, k, seen = std::size_t{0}](std::string_view point) mutable {
                  if (point == "staged" && ++seen == k) w.cancel->store(true);
                };
                install::set_pause_point_hook(&call_at_point);
                return none();
              },
          .cancelled = !last,
          .after_resume =
              [k, last](World& w) {
                if (!last) {
                  ASSERT_EQ(w.outcomes.size(), 1u);
                  std::uint64_t staged = 0, total = 0;
                  for (std::size_t i = 0; i < std::size(kFetchOrder); ++i) {
                    total += download_size(*kFetchOrder[i]);
                    if (i < k) staged += download_size(*kFetchOrder[i]);
                  }
                  EXPECT_EQ(w.outcomes[0], (update::InstallOutcome{true, "2.0.0", staged, total}));
                }
                // What was staged before the pause is reused, never fetched again.
                for (const ReleaseFile* file : kFetchOrder) {
                  const bool compressed = file->compress;
                  EXPECT_EQ(w.f.server.count(raw_path(*file) + (compressed ? ".zst" : "")), 1u) << file->path;
                  EXPECT_EQ(w.f.server.count(raw_path(*file) + (compressed ? "" : ".zst")), 0u) << file->path;
                }
              }};
}

FaultCase range_answered(const char* name, testkit::Fault answer) {
  return {.name = name,
          .arrange =
              [answer](World& w) {
                fs::create_directories(w.f.staging());
                testkit::write_file(w.f.staging() / (testkit::sha256_hex(kRawFile.bytes) + ".part"),
                                    kRawFile.bytes.substr(0, 60'000));
                set(w, raw_path(kRawFile), answer);
                return none();
              },
          .after_resume = asked_from_the_partials_end};
}

const FaultCase kCases[] = {
    // The server answers the range of a 60,000-byte partial from an earlier run with 200, or
    // with a 206 whose body is the whole blob again (or of unknown place): the partial starts
    // over in the same request.
    range_answered("ServerIgnoresRange", {.ignore_range = true}),
    range_answered("RangeAnsweredFromByteZero", {.range_from_zero = true}),
    range_answered("RangeAnsweredWithoutContentRange", {.range_without_content_range = true}),
    {.name = "CompressedBlobsMissing",
     .arrange =
         [](World& w) {
           w.f.server.set_missing_zst(true);
           return none();
         },
     .after_resume =
         [](World& w) {
           EXPECT_EQ(w.f.server.count(raw_path(kZstFile)), 1u);
           EXPECT_EQ(w.f.server.count(raw_path(kZstFile) + ".zst"), 1u);
         }},
    {.name = "StallPastTheReadTimeOut",
     .arrange =
         [](World& w) {
           set(w, raw_path(kRawFile), {.stall_at = 40'000, .body_stall = std::chrono::seconds(75)});
           return none();
         },
     .error_has = {"download failed for ", raw_path(kRawFile), "timed out: no data received for 60 s"},
     .after_resume = resumed_with_range},
    {.name = "ConnectionDroppedMidBody",
     .arrange =
         [](World& w) {
           set(w, raw_path(kRawFile), {.drop_at = 70'000});
           return none();
         },
     .error_has = {"download failed for "},
     .after_resume = resumed_with_range},
    {.name = "CorruptZstdStream",
     .arrange =
         [](World& w) {
           set(w, raw_path(kZstFile) + ".zst", {.corrupt = true});
           return none();
         },
     .error_has = {"hash mismatch for data/levels.pak: manifest says " + testkit::sha256_hex(kZstFile.bytes) +
                       ", downloaded bytes are an undecodable zstd stream ("}},
    {.name = "WrongDigest",
     .arrange =
         [](World& w) {
           w.f.server.put(raw_path(kRawFile), "not the blob at all");
           return none();
         },
     .error_has = {"hash mismatch for data/raw.bin: manifest says " + testkit::sha256_hex(kRawFile.bytes) +
                   ", downloaded bytes are " + testkit::sha256_hex("not the blob at all")},
     .lift = [](World& w) { w.f.server.remove(raw_path(kRawFile)); }},
    {.name = "EndlessBody",
     .arrange =
         [](World& w) {
           // Far more than the signed size: the run stops at the size instead of filling the disk.
           set(w, raw_path(kRawFile), {.endless = true});
           return none();
         },
     .error_has = {"hash mismatch for data/raw.bin: manifest says " + testkit::sha256_hex(kRawFile.bytes) +
                   ", downloaded bytes are longer than the " + std::to_string(kRawFile.bytes.size()) +
                   " bytes the manifest gives"}},
    // A body that is not the blob from its first byte and runs past the signed size.
    {.name = "RawBodyLongerThanSigned",
     .arrange =
         [](World& w) {
           w.f.server.put(raw_path(kRawFile), std::string(kRawFile.bytes.size() + 100'000, 'w'));
           return none();
         },
     .error_has = {"hash mismatch for data/raw.bin: ", "longer than the 150000 bytes the manifest gives"},
     .lift = [](World& w) { w.f.server.remove(raw_path(kRawFile)); }},
    {.name = "ZstBodyLongerThanSigned",
     .arrange =
         [](World& w) {
           w.f.server.put(raw_path(kZstFile) + ".zst", std::string(download_size(kZstFile) + 100'000, 'w'));
           return none();
         },
     .error_has = {"hash mismatch for data/levels.pak: ",
                   "longer than the " + std::to_string(download_size(kZstFile)) + " bytes the manifest gives"},
     .lift = [](World& w) { w.f.server.remove(raw_path(kZstFile) + ".zst"); }},
    {.name = "ZstBodyCutShort",
     .arrange =
         [](World& w) {
           w.f.server.put(raw_path(kZstFile) + ".zst", std::string(download_size(kZstFile) / 2, 'w'));
           return none();
         },
     .error_has = {"hash mismatch for data/levels.pak: ", "an undecodable zstd stream ("},
     .lift = [](World& w) { w.f.server.remove(raw_path(kZstFile) + ".zst"); }},
    {.name = "ZstConnectionDroppedMidBody",
     .arrange =
         [](World& w) {
           set(w, raw_path(kZstFile) + ".zst", {.drop_at = download_size(kZstFile) / 2, .corrupt = true});
           return none();
         },
     .error_has = {"download failed for ", raw_path(kZstFile) + ".zst"}},
    {.name = "RawBlobAnswers500",
     .arrange =
         [](World& w) {
           set(w, raw_path(kRawFile), {.status = 500});
           return none();
         },
     .error_has = {"download failed for ", raw_path(kRawFile), "500"}},
    {.name = "RawBlobAnswers404",
     .arrange =
         [](World& w) {
           set(w, raw_path(kRawFile), {.status = 404});
           return none();
         },
     .error_has = {"download failed for ", raw_path(kRawFile), "404"}},
    // A redirect is not followed: its body is taken for the blob, and its digest refuses it.
    {.name = "RawBlobRedirected",
     .arrange =
         [](World& w) {
           set(w, raw_path(kRawFile), {.status = 302, .status_body = "moved", .location = "http://127.0.0.1:1/elsewhere"});
           return none();
         },
     .error_has = {"hash mismatch for data/raw.bin: manifest says " + testkit::sha256_hex(kRawFile.bytes) +
                   ", downloaded bytes are " + testkit::sha256_hex("moved")}},
    {.name = "DiskFullMidDownload",
     .arrange =
         [](World& w) -> std::optional<std::string> {
           // The disk fills up (another program's doing) once the first blob is staged.
           g_at_point = [&w, filled = false](std::string_view point) mutable {
             if (point == "staged" && !filled) {
               filled = true;
               w.fill_disk();
             }
           };
           install::set_pause_point_hook(&call_at_point);
           return none();
         },
     .error_has = {"io: ", "No space left on device (os error 28)"},
     .lift = [](World& w) { fs::remove(w.f.root() / "filler"); }},
    {.name = "DiskTooSmallForTheUpdate",
     .arrange =
         [](World& w) -> std::optional<std::string> {
           w.fill_disk();
           // Leave room for the journal and a little more, not for the update.
           fs::resize_file(w.f.root() / "filler", fs::file_size(w.f.root() / "filler") - 1'000'000);
           return none();
         },
     .error_has = {"not enough disk space: 3 MB required, 0 MB free"},
     .lift = [](World& w) { fs::remove(w.f.root() / "filler"); }},
    {.name = "SevenPathsShareOneBlob",
     .arrange = [](World&) { return none(); },
     // One 1.5 MB blob staged, then written to seven paths: room for the blob twice is not enough.
     .error_has = {"not enough disk space: 11 MB required, 6 MB free"},
     .lift = [](World& w) { w.mount->resize("size=32m"); },
     .target = &kSevenPaths},
    {.name = "DiskFullBeforeTheTree",
     .arrange =
         [](World& w) -> std::optional<std::string> {
           // Room for the journal, not for the tree files copied from staging.
           g_at_point = [&w, seen = 0](std::string_view point) mutable {
             if (point == "staged" && ++seen == static_cast<int>(std::size(kFetchOrder))) w.fill_disk(8192);
           };
           install::set_pause_point_hook(&call_at_point);
           return none();
         },
     .error_has = {"could not assemble Quorvander.app: io: ", "(os error "},
     .lift = [](World& w) { fs::remove(w.f.root() / "filler"); }},
    {.name = "GameFolderReadOnly",
     .arrange =
         [](World& w) -> std::optional<std::string> {
           const fs::path game = w.f.root() / "game";
           w.mount.emplace(game, nullptr, game.c_str(), MS_BIND, nullptr);
           if (!w.mount->error().empty()) return "cannot bind-mount here (" + w.mount->error() + "); run as root";
           w.mount->remount(MS_RDONLY);
           if (!w.mount->error().empty()) return "cannot remount read-only here (" + w.mount->error() + ")";
           return std::nullopt;
         },
     .error_has = {"could not assemble Quorvander.app: io: Read-only file system (os error 30)"},
     .lift = [](World& w) { w.mount->unmount(); }},
    {.name = "FolderInPlaceOfAContentFile",
     .arrange =
         [](World& w) {
           // The commit writes data/levels.pak, then cannot put data/raw.bin in place.
           const fs::path raw = w.f.root() / "content/data/raw.bin";
           fs::remove(raw);
           fs::create_directories(raw);
           testkit::write_file(raw / "keep", "a folder where a file belongs");
           return none();
         },
     .error_has = {"io: ", "(os error "},
     .lift = [](World& w) { fs::remove_all(w.f.root() / "content/data/raw.bin"); },
     .mixes_content = true,
     .after_failure =
         [](World& w) {
           EXPECT_TRUE(install::install_unfinished(w.f.root(), "1.0.0", 1));
           auto checked = testkit::awaited(update::check());
           ASSERT_TRUE(checked) << checked.error();
           EXPECT_EQ(checked->state, "updateReady");
           testkit::FakeApp app;
           auto played = testkit::awaited(game::launch_and_watch(app, {}));
           ASSERT_FALSE(played) << "PLAY started a mix of two releases";
           EXPECT_THAT(played.error(), HasSubstr("the last update did not finish"));
         }},
    {.name = "LeftoversOfARecordedRun",
     .arrange =
         [](World& w) {
           // A run that recorded release 2 and was killed before its clean-up.
           auto done = w.run();
           EXPECT_TRUE(done) << done.error();
           fs::create_directories(w.f.staging());
           testkit::write_file(w.f.staging() / testkit::sha256_hex(kRawFile.bytes), kRawFile.bytes);
           install::Journal journal{install::Journal::Phase::Committing, 2, "2.0.0", {}};
           EXPECT_TRUE(journal.save(w.f.root()));
           return none();
         }},
    {.name = "InstallRootReadOnly",
     .arrange =
         [](World& w) -> std::optional<std::string> {
           // Root ignores permission bits, so the folder is made read-only where it is mounted.
           w.mount.emplace(w.f.root(), nullptr, w.f.root().c_str(), MS_BIND, nullptr);
           if (!w.mount->error().empty()) return "cannot bind-mount here (" + w.mount->error() + "); run as root";
           w.mount->remount(MS_RDONLY);
           if (!w.mount->error().empty()) return "cannot remount read-only here (" + w.mount->error() + ")";
           return std::nullopt;
         },
     .error_has = {"io: ", "Read-only file system (os error 30)"},
     .lift = [](World& w) { w.mount->unmount(); }},
    {.name = "FileInPlaceOfTheStagingFolder",
     .arrange =
         [](World& w) {
           testkit::write_file(w.f.staging(), "a file where a folder belongs");
           return none();
         },
     .error_has = {"io: ", "(os error "},
     .lift = [](World& w) { fs::remove(w.f.staging()); }},
    {.name = "GameRunning",
     .arrange =
         [](World& w) -> std::optional<std::string> {
           w.game.emplace(w.f.live_tree(kOld) / "Contents/MacOS/Quorvander", true);
           if (w.game->pid() <= 0) return "could not start a stand-in game";
           w.before_tree = InstallFixture::files_under(w.f.live_tree(kOld));
           return std::nullopt;
         },
     .error_has = {"Quorvander is running. Close it before installing an update."},
     .lift = [](World& w) { w.game->stop(); }},
    pause_after(1, "PauseAfterTheFirstBlob"),
    pause_after(2, "PauseAfterTheSecondBlob"),
    pause_after(3, "PauseAfterTheThirdBlob"),
    pause_after(4, "PauseAfterTheLastBlob"),
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// The cases whose fault lives on the disk get an install root of their own, mounted first.
bool wants_tmpfs(std::string_view name) {
  return name == "DiskFullMidDownload" || name == "DiskTooSmallForTheUpdate" || name == "SevenPathsShareOneBlob" ||
         name == "DiskFullBeforeTheTree";
}

class FaultMatrix : public ::testing::TestWithParam<FaultCase> {
 protected:
  void TearDown() override {
    install::set_pause_point_hook(nullptr);
    g_at_point = nullptr;
  }
};

TEST_P(FaultMatrix, EndsAsStatedAndTheNextRunCompletesTheUpdate) {
  const FaultCase& c = GetParam();
  World w;
  if (wants_tmpfs(c.name)) {
    if (auto why = mount_tmpfs(w, "size=8m")) GTEST_SKIP() << *why;
  }
  w.install_old(*c.target);
  if (HasFatalFailure()) return;
  if (auto why = c.arrange(w)) GTEST_SKIP() << *why;

  auto faulty = w.run();
  if (c.error_has.empty() && !c.cancelled) {
    ASSERT_TRUE(faulty) << faulty.error();
    EXPECT_FALSE(faulty->cancelled);
    EXPECT_EQ(faulty->done_bytes, faulty->total_bytes);
  } else {
    if (c.cancelled) {
      ASSERT_TRUE(faulty) << faulty.error();
      EXPECT_TRUE(faulty->cancelled);
      w.outcomes.push_back(*faulty);
    } else {
      ASSERT_FALSE(faulty) << "the run went through: " << update::to_json(*faulty).dump();
      for (const auto& text : c.error_has) EXPECT_THAT(faulty.error(), HasSubstr(text));
    }
    // Release 1 stays installed and whole.
    EXPECT_THAT(testkit::read_file(w.f.root() / "installed.json"), HasSubstr("\"gameVersion\": \"1.0.0\""));
    EXPECT_EQ(InstallFixture::files_under(w.f.live_tree(kOld)), w.before_tree);
    if (!c.mixes_content) {
      EXPECT_EQ(InstallFixture::files_under(w.f.root() / "content"), testkit::expected_files(kOld.content));
    }
    c.after_failure(w);
    c.lift(w);
    install::set_pause_point_hook(nullptr);
    w.f.server.clear_faults();
    if (!c.cancelled) w.f.server.clear_log();  // a pause is judged over both runs
    g_at_point = nullptr;
    auto resumed = w.run();
    ASSERT_TRUE(resumed) << resumed.error();
    EXPECT_FALSE(resumed->cancelled);
    EXPECT_EQ(resumed->version, "2.0.0");
  }

  EXPECT_EQ(InstallFixture::files_under(w.f.root() / "content"), testkit::expected_files(c.target->content));
  EXPECT_EQ(InstallFixture::files_under(w.f.live_tree(kNew)), testkit::expected_files(c.target->tree_files));
  EXPECT_THAT(testkit::read_file(w.f.root() / "installed.json"), HasSubstr("\"gameVersion\": \"2.0.0\""));
  EXPECT_FALSE(fs::exists(w.f.staging()));
  EXPECT_FALSE(fs::exists(w.f.root() / "journal.json"));
  std::set<std::string> game_entries;
  for (const auto& entry : fs::directory_iterator(w.f.root() / "game")) game_entries.insert(entry.path().filename());
  EXPECT_EQ(game_entries, (std::set<std::string>{"Quorvander.app", "Quorvander.app.prev"}));
  c.after_resume(w);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrix, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
