/*
 * Drives blob downloading, capped decompression and file hashing with a test server on one side
 * and a scratch folder on the other. A fixture serves one blob and names the files a fetch works
 * with: the staged result, the raw partial and the compressed partial. A test lays down partials
 * or sets server faults, runs the fetch, then checks the result, the files left behind, the Range
 * headers sent and the progress reported. Progress is a sum of deltas in which bytes already on
 * disk count too, and a negative delta takes back bytes that had to be discarded.
 */
#include "install/blobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "log/log.h"
#include "support/blob_store.h"
#include "support/scratch_dir.h"
#include "support/test_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using install::InstallError;
using testkit::Fault;
using testkit::TestServer;

// Every delta the byte-progress callback received, in order.
class Deltas {
 public:
  // The callback keeps a pointer to this object, so the object must outlive each fetch it is
  // handed to. The lock allows calls from another thread.
  install::ByteProgress callback() {
    return [this](std::int64_t d) {
      std::lock_guard lock(mutex_);
      seen_.push_back(d);
    };
  }
  // Returns a copy made under the lock, so callers can walk it without holding the mutex.
  std::vector<std::int64_t> all() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  // The deltas with consecutive positive body pieces merged: [+L, -L, +rest] stays readable.
  std::vector<std::int64_t> merged() const {
    std::vector<std::int64_t> out;
    for (auto d : all()) {
      // Both neighbours must be positive to merge, so a take-back stays an entry of its own. For
      // example, 5000, -5000, 200000, 100000 becomes 5000, -5000, 300000.
      if (!out.empty() && d > 0 && out.back() > 0) {
        out.back() += d;
      } else {
        out.push_back(d);
      }
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::int64_t> seen_;
};

// Collects warnings for as long as it lives. The observer captures this object, and the destructor
// body unhooks it before the mutex and the lines are destroyed. Tests take the mutex themselves
// when they read the lines.
struct WarnLines {
  WarnLines() {
    logging::set_observer([this](logging::Level level, std::string_view target, std::string_view message) {
      if (level != logging::Level::Warn) return;
      std::lock_guard lock(mutex);
      // The arguments are views that need not outlive the call, so their text is copied.
      lines.push_back(std::string(target) + " " + std::string(message));
    });
  }
  ~WarnLines() { logging::set_observer({}); }
  std::mutex mutex;
  std::vector<std::string> lines;
};

std::string upper(std::string s) {
  // toupper is undefined for negative values other than EOF, hence the step through unsigned char.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}


// One blob on the server, a scratch staging folder, and the names around it.
struct Fixture {
  TestServer server;
  testkit::ScratchDir dir;
  // Initialised from dir, so it has to be declared after it.
  fs::path staging = dir / "staging";
  std::string body;
  // Stays empty for a blob served without compression.
  std::string zst;
  manifest::FileEntry entry;
  // Shared with the running fetch through fetch(). A test that sets it must clear it again before
  // the next fetch on the same fixture.
  lib::CancelFlag cancel = lib::make_cancel_flag();
  Deltas deltas;

  Fixture(std::size_t size, bool compressed, unsigned seed = 1) {
    body = testkit::sample_bytes(size, seed);
    entry = testkit::serve_blob(server, "data/levels.pak", body, compressed);
    // Compressed separately from the copy that serve_blob publishes. Tests that cut or measure
    // this string rely on both being the same bytes.
    if (compressed) zst = testkit::zstd_compress(body);
    fs::create_directories(staging);
  }
  // Computed from the entry at each call, as are the other names here, so a test that changes the
  // digest changes the URLs and file names with it.
  std::string raw_path() const { return testkit::blob_path(entry.sha256); }
  std::string zst_path() const { return raw_path() + ".zst"; }
  std::string raw_url() const { return server.url(raw_path()); }
  fs::path staged() const { return staging / entry.sha256; }
  fs::path part() const { return staging / (entry.sha256 + ".part"); }
  fs::path zpart() const { return staging / (entry.sha256 + ".zst.part"); }

  // Makes a new client for each call, so what carries over between two fetches is the staging
  // folder, the server, the cancel flag and the recorded deltas.
  install::Result<fs::path> fetch() {
    auto client = http::download_client().value();
    return install::fetch_blob(client, server.url("/"), staging, entry, deltas.callback(), cancel);
  }
  // Keeps two cases apart: "<no request>" when the URL was never asked for, and an empty string
  // when the last request had no Range header.
  std::string range_of(const std::string& path) const {
    auto seen = server.requests_to(path);
    return seen.empty() ? "<no request>" : seen.back().header("Range");
  }
};

std::int64_t len(const std::string& s) { return static_cast<std::int64_t>(s.size()); }

// Each row must end in the same state, with the staged file holding the body and no partial left.
// The rows differ in how they get there, which shows in the progress and in the Range headers.
TEST(FetchBlob, ResumesReusesAndFallsBack) {
  constexpr std::size_t kSize = 300000;
  constexpr const char* kNone = "<no request>";
  struct Case {
    const char* name;
    bool compressed;
    std::function<void(Fixture&)> prepare;
    // Expected progress, consecutive positive pieces merged.
    std::function<std::vector<std::int64_t>(const Fixture&)> deltas;
    const char* raw_range;  // Range header of the last request for each URL
    const char* zst_range;
  };
  // In each row the deltas add up to the full length of the form that was used. A raw partial of
  // 123456 bytes counts first and the remaining 176544 follow, giving 300000; after a fallback the
  // sum is 700 - 700 + 300000.
  const Case cases[] = {
      {"staged blob that hashes right: no request, the zsize counted", true,
       [](Fixture& f) { testkit::write_file(f.staged(), f.body); },
       [](const Fixture& f) { return std::vector<std::int64_t>{len(f.zst)}; }, kNone, kNone},
      {"staged blob with an altered byte is fetched again and overwritten", false,
       [](Fixture& f) {
         std::string bad = f.body;
         // Flipping one bit keeps the length right, so only hashing the staged file can reveal the
         // change.
         bad[10] ^= 1;
         testkit::write_file(f.staged(), bad);
       },
       [](const Fixture& f) { return std::vector<std::int64_t>{len(f.body)}; }, "", kNone},
      {"compressed partial of exactly zsize: decompressed without a request", true,
       [](Fixture& f) { testkit::write_file(f.zpart(), f.zst); },
       [](const Fixture& f) { return std::vector<std::int64_t>{len(f.zst)}; }, kNone, kNone},
      {"compressed partial of zsize + 1: deleted and downloaded from zero", true,
       [](Fixture& f) { testkit::write_file(f.zpart(), f.zst + "x"); },
       [](const Fixture& f) { return std::vector<std::int64_t>{len(f.zst)}; }, kNone, ""},
      {"shorter compressed partial: resumed from its length", true,
       [](Fixture& f) { testkit::write_file(f.zpart(), f.zst.substr(0, 1000)); },
       [](const Fixture& f) { return std::vector<std::int64_t>{len(f.zst)}; }, kNone, "bytes=1000-"},
      {"raw partial resumed after re-hashing its prefix", false,
       [](Fixture& f) { testkit::write_file(f.part(), f.body.substr(0, 123456)); },
       [](const Fixture& f) { return std::vector<std::int64_t>{len(f.body)}; }, "bytes=123456-", kNone},
      {"server ignores the range: progress taken back, file holds exactly the body", false,
       [](Fixture& f) {
         testkit::write_file(f.part(), f.body.substr(0, 5000));
         // The 5000 bytes on disk are counted, then taken back when the whole body arrives.
         // Appending that answer instead would leave a file of 305000 bytes.
         f.server.set_fault(f.raw_path(), {.ignore_range = true});
       },
       [](const Fixture& f) { return std::vector<std::int64_t>{5000, -5000, len(f.body)}; }, "bytes=5000-", kNone},
      {"206 from byte 0 to a range: taken as the whole body", false,
       [](Fixture& f) {
         testkit::write_file(f.part(), f.body.substr(0, 5000));
         // The status is 206 here, so the status alone cannot decide whether to append; the start
         // of the range that was sent has to match the partial's length.
         f.server.set_fault(f.raw_path(), {.range_from_zero = true});
       },
       [](const Fixture& f) { return std::vector<std::int64_t>{5000, -5000, len(f.body)}; }, "bytes=5000-", kNone},
      {"206 without Content-Range: taken as the whole body", true,
       [](Fixture& f) {
         testkit::write_file(f.zpart(), f.zst.substr(0, 900));
         // With no Content-Range nothing confirms where the bytes begin, so the 900 on disk are
         // dropped and the answer is written from zero.
         f.server.set_fault(f.zst_path(), {.range_without_content_range = true});
       },
       [](const Fixture& f) { return std::vector<std::int64_t>{900, -900, len(f.zst)}; }, kNone, "bytes=900-"},
      {"404 for the .zst with a partial: +L, -L, then the raw blob", true,
       [](Fixture& f) {
         testkit::write_file(f.zpart(), f.zst.substr(0, 700));
         // The 700 compressed bytes are of no use to the raw download, so their progress is taken
         // back. The raw request then carries no Range, as there is no raw partial.
         f.server.set_missing_zst(true);
       },
       [](const Fixture& f) { return std::vector<std::int64_t>{700, -700, len(f.body)}; }, "", "bytes=700-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(kSize, c.compressed);
    // Runs after the fixture has served the blob, so a row can cut its partial from the real bytes
    // and override the server's behaviour.
    c.prepare(f);
    auto r = f.fetch();
    ASSERT_TRUE(r.has_value()) << r.error().text();
    EXPECT_EQ(*r, f.staged());
    EXPECT_EQ(testkit::read_file(f.staged()), f.body);
    EXPECT_FALSE(fs::exists(f.part()));
    EXPECT_FALSE(fs::exists(f.zpart()));
    EXPECT_EQ(f.deltas.merged(), c.deltas(f));
    EXPECT_EQ(f.range_of(f.raw_path()), c.raw_range);
    EXPECT_EQ(f.range_of(f.zst_path()), c.zst_range);
    // One request for each URL at most: an answer that ignores the range has to be used as it
    // arrives, not asked for again.
    EXPECT_LE(f.server.count(f.raw_path()), 1u);
    EXPECT_LE(f.server.count(f.zst_path()), 1u);
  }
}

TEST(FetchBlob, MissingCompressedBlobLogsAndFallsBack) {
  // Hooked up before the fetch, so the fallback's warning is caught.
  WarnLines warns;
  Fixture f(4000, true);
  f.server.set_missing_zst(true);
  auto r = f.fetch();
  ASSERT_TRUE(r.has_value()) << r.error().text();
  std::lock_guard lock(warns.mutex);
  ASSERT_EQ(warns.lines.size(), 1u);
  // WarnLines joins target and message with a space, so the first word is the log target and the
  // rest is the message.
  EXPECT_EQ(warns.lines[0], "app_lib::install install: " + f.raw_url() + ".zst is missing; downloading the raw blob");
}

// What remains depends on the kind of failure. Bytes that turn out wrong take their partials with
// them, since resuming from them would fail again, while a dropped connection leaves a partial
// worth resuming. The staged name must not exist after any of these failures.
TEST(FetchBlob, FailuresAndWhatTheyLeave) {
  constexpr std::size_t kSize = 200000;
  struct Case {
    const char* name;
    bool compressed;
    std::function<void(Fixture&)> prepare;
    std::function<std::string(const Fixture&)> text;  // the error's display text
    bool part_left;
    bool zpart_left;
  };
  const Case cases[] = {
      {"raw partial with altered bytes resumes, then mismatches and is deleted",
       false,
       [](Fixture& f) {
         std::string prefix = f.body.substr(0, 50000);
         // The length stays at 50000, so the fetch resumes as usual and the damage shows only in
         // the digest of the whole file.
         prefix[100] ^= 1;
         testkit::write_file(f.part(), prefix);
       },
       [](const Fixture& f) {
         std::string got = f.body;
         // Rebuilds what the resumed file holds, the true body with the same bit flipped, because
         // the message quotes the digest of the bytes actually on disk.
         got[100] ^= 1;
         return "hash mismatch for data/levels.pak: manifest says " + f.entry.sha256 + ", downloaded bytes are " +
                install::sha256_hex(got);
       },
       false, false},
      {"404 of the raw blob",
       false, [](Fixture& f) { f.server.remove(f.raw_path()); },
       [](const Fixture& f) { return "download failed for " + f.raw_url() + ": HTTP status client error (404 Not Found)"; },
       false, false},
      {"5xx of the .zst does not fall back to the raw blob",
       true, [](Fixture& f) { f.server.set_fault(f.zst_path(), {.status = 503}); },
       [](const Fixture& f) {
         // Only a 404 leads on to the raw blob. A 503 is reported against the .zst URL and ends
         // the fetch.
         return "download failed for " + f.raw_url() + ".zst: HTTP status server error (503 Service Unavailable)";
       },
       false, false},
      {"expands past size: both partials deleted",
       true, [](Fixture& f) { f.entry.size -= 1; },
       [](const Fixture& f) {
         // The entry's size is lowered to 199999 while the stream still yields 200000 bytes, so
         // the output goes one byte past what is allowed.
         return "hash mismatch for data/levels.pak: manifest says " + f.entry.sha256 +
                ", downloaded bytes are an undecodable zstd stream (decompresses past the manifest size)";
       },
       false, false},
      {"corrupt compressed stream",
       true, [](Fixture& f) { f.server.set_fault(f.zst_path(), {.corrupt = true}); },
       [](const Fixture& f) {
         // The words in parentheses are the zstd library's own error text.
         return "hash mismatch for data/levels.pak: manifest says " + f.entry.sha256 +
                ", downloaded bytes are an undecodable zstd stream (Unknown frame descriptor)";
       },
       false, false},
      {"raw body past the size: a corrupt download, the partial deleted",
       false, [](Fixture& f) { f.server.put(f.raw_path(), f.body + "extra"); },
       [](const Fixture& f) {
         // The 200000 is written out here and has to change together with kSize.
         return "hash mismatch for data/levels.pak: manifest says " + f.entry.sha256 +
                ", downloaded bytes are longer than the 200000 bytes the manifest gives";
       },
       false, false},
      {".zst body past the zsize: a corrupt download, the partial deleted",
       true, [](Fixture& f) { f.server.put(f.zst_path(), f.zst + "extra"); },
       [](const Fixture& f) {
         // For a compressed download the limit on the transfer is the compressed size, not the
         // size of the unpacked file.
         return "hash mismatch for data/levels.pak: manifest says " + f.entry.sha256 +
                ", downloaded bytes are longer than the " + std::to_string(f.zst.size()) +
                " bytes the manifest gives";
       },
       false, false},
      {"connection dropped mid-body: the partial keeps what arrived",
       false, [](Fixture& f) { f.server.set_fault(f.raw_path(), {.drop_at = 70000}); },
       [](const Fixture& f) { return std::string("download failed for ") + f.raw_url() + ": "; },
       true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(kSize, c.compressed);
    c.prepare(f);
    auto r = f.fetch();
    ASSERT_FALSE(r.has_value());
    const std::string want = c.text(f);
    // An expected text that ends in ": " is only a prefix, as in the dropped connection row, where
    // the transport's wording is left open. Other rows must match in full.
    if (want.ends_with(": ")) {
      EXPECT_TRUE(r.error().text().starts_with(want)) << r.error().text();
    } else {
      EXPECT_EQ(r.error().text(), want);
    }
    EXPECT_EQ(fs::exists(f.part()), c.part_left);
    EXPECT_EQ(fs::exists(f.zpart()), c.zpart_left);
    EXPECT_FALSE(fs::exists(f.staged()));
  }
}

TEST(FetchBlob, AfterAMismatchTheNextRunDownloadsWhole) {
  Fixture f(100000, false);
  std::string prefix = f.body.substr(0, 30000);
  prefix[0] ^= 1;
  testkit::write_file(f.part(), prefix);
  // The first run resumes at 30000, finds the mismatch and deletes the partial. Without that
  // deletion each later run would resume from the same bad prefix and fail again.
  ASSERT_TRUE(f.fetch().error().is<InstallError::HashMismatch>());
  auto again = f.fetch();
  ASSERT_TRUE(again.has_value()) << again.error().text();
  // Empty means that a request was made without a Range header, so the second download started
  // from zero.
  EXPECT_EQ(f.range_of(f.raw_path()), "");
  EXPECT_EQ(testkit::read_file(f.staged()), f.body);
}

TEST(FetchBlob, DroppedDownloadResumesFromWhatArrived) {
  Fixture f(200000, false);
  f.server.set_fault(f.raw_path(), {.drop_at = 70000});
  ASSERT_TRUE(f.fetch().error().is<InstallError::Download>());
  // Measured, not assumed to be 70000, because less than the server sent may have reached the
  // file.
  const auto kept = fs::file_size(f.part());
  EXPECT_EQ(testkit::read_file(f.part()), f.body.substr(0, kept));
  // With the fault still set, the second run could be dropped as well.
  f.server.clear_faults();
  auto r = f.fetch();
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(f.range_of(f.raw_path()), "bytes=" + std::to_string(kept) + "-");
  EXPECT_EQ(testkit::read_file(f.staged()), f.body);
}

TEST(FetchBlob, CancelMidBodyKeepsThePartialForTheNextRun) {
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed" : "raw");
    Fixture f(400000, compressed, 7);
    const std::string path = compressed ? f.zst_path() : f.raw_path();
    // Small pieces 2 ms apart stretch the transfer so that the cancel lands in mid-body. The raw
    // blob of 400000 bytes takes 98 of them.
    f.server.set_fault(path, {.trickle_bytes = 4096, .trickle_every = 2ms});
    std::int64_t written = 0;
    auto client = http::download_client().value();
    // Called directly instead of through the fixture, because the progress callback is what
    // triggers the cancel here.
    auto r = install::fetch_blob(client, f.server.url("/"), f.staging, f.entry,
                                 [&](std::int64_t d) {
                                   written += d;
                                   // If the pieces arrive whole, the fifth brings the sum to 20480
                                   // and sets the flag.
                                   if (written >= 20000) f.cancel->store(true);
                                 },
                                 f.cancel);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is<InstallError::Cancelled>()) << r.error().text();
    const fs::path partial = compressed ? f.zpart() : f.part();
    ASSERT_TRUE(fs::exists(partial));
    // The reported progress must equal the bytes on disk even when a cancel cuts in, or the next
    // run would count from a different point than it resumes.
    EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(partial)), written);
    const std::string& source = compressed ? f.zst : f.body;
    EXPECT_EQ(testkit::read_file(partial), source.substr(0, static_cast<std::size_t>(written)));

    // The fixture hands this same flag to the next fetch, which would otherwise be cancelled too.
    f.cancel->store(false);
    f.server.clear_faults();
    auto resumed = f.fetch();
    ASSERT_TRUE(resumed.has_value()) << resumed.error().text();
    EXPECT_EQ(f.range_of(path), "bytes=" + std::to_string(written) + "-");
    EXPECT_EQ(testkit::read_file(f.staged()), f.body);
  }
}

TEST(FetchBlob, EdgeEntries) {
  {
    SCOPED_TRACE("size 0 without zsize: an empty staged file");
    Fixture f(0, false);
    auto r = f.fetch();
    ASSERT_TRUE(r.has_value()) << r.error().text();
    // This is the well-known SHA-256 of empty input, which shows that the entry really describes a
    // blob of zero bytes.
    EXPECT_EQ(f.entry.sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_TRUE(fs::exists(f.staged()));
    EXPECT_EQ(fs::file_size(f.staged()), 0u);
  }
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "upper-case digest, compressed" : "upper-case digest, raw");
    Fixture f(5000, compressed);
    const std::string lower = f.entry.sha256;
    f.entry.sha256 = upper(lower);
    // The body is also served under the upper-case names, so the fetch gets its bytes and fails on
    // comparing digests, not on a 404.
    f.server.put(testkit::blob_path(f.entry.sha256), f.body);
    f.server.put(testkit::blob_path(f.entry.sha256) + ".zst", f.zst);
    testkit::write_file(f.staging / f.entry.sha256, f.body);  // even a staged copy is not reused
    auto r = f.fetch();
    ASSERT_FALSE(r.has_value());
    const auto* mismatch = r.error().get<InstallError::HashMismatch>();
    ASSERT_NE(mismatch, nullptr) << r.error().text();
    // Computed digests are lower-case and the comparison is exact, so the right bytes still count
    // as a mismatch against an upper-case entry.
    EXPECT_EQ(mismatch->actual, lower);
  }
  {
    SCOPED_TRACE("a digest that would leave the staging folder");
    Fixture f(10, false);
    // The last literal is split because a hex escape takes in all hex digits that follow, and a, b
    // and c are hex digits.
    for (std::string bad : {"../../escape", "a", "..", "\xc3\xa9" "abc"}) {
      f.entry.sha256 = bad;
      auto r = f.fetch();
      ASSERT_FALSE(r.has_value());
      EXPECT_TRUE(r.error().is<InstallError::Download>()) << r.error().text();
    }
    // No request at all shows that such digests are turned away before anything is sent.
    EXPECT_TRUE(f.server.requests().empty());
    EXPECT_FALSE(fs::exists(f.dir / "escape.part"));
  }
}

// The cap is inclusive and covers the output of all frames together: with "tail" as a second
// frame, body.size() + 4 is just enough. The rows run in order on one thread, so the last one has
// to stay behind the failing ones.
TEST(DecompressHashing, CapsTheOutputAtTheManifestSize) {
  const std::string body = testkit::sample_bytes(3 * 1024 * 1024 + 17, 3);
  const std::string zst = testkit::zstd_compress(body);
  struct Case {
    const char* name;
    std::string input;
    std::uint64_t cap;
    std::string result;  // digest, or the error text
    bool ok;
  } cases[] = {
      {"exactly the allowed size", zst, body.size(), install::sha256_hex(body), true},
      {"one byte past it", zst, body.size() - 1, "decompresses past the manifest size", false},
      {"two frames back to back", zst + testkit::zstd_compress("tail"), body.size() + 4,
       install::sha256_hex(body + "tail"), true},
      {"a frame cut short", zst.substr(0, zst.size() - 10), body.size(), "incomplete frame", false},
      {"not zstd at all", "plain text, not a frame", 100, "Unknown frame descriptor", false},
      // The stream is kept for the thread's next blob: nothing of a failed one may carry over.
      {"a whole frame after failed ones", zst, body.size(), install::sha256_hex(body), true},
  };
  testkit::ScratchDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::write_file(dir / "in.zst", c.input);
    auto r = install::decompress_hashing(dir / "in.zst", dir / "out", c.cap);
    ASSERT_EQ(r.has_value(), c.ok) << (r ? *r : r.error());
    // Digest and error text are both strings, so one field can hold the expectation for either
    // outcome.
    EXPECT_EQ(r ? *r : r.error(), c.result);
    if (c.ok) {
      // The returned digest is checked against the file as written, which would expose output that
      // was hashed but not stored.
      EXPECT_EQ(install::hash_file(dir / "out").value(), c.result);
    }
  }
  auto missing = install::decompress_hashing(dir / "absent.zst", dir / "out", 10);
  ASSERT_FALSE(missing.has_value());
  // This text comes without the "io: " prefix that hash_file puts before the same message.
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST(HashFiles, WholeFilesAndPrefixes) {
  testkit::ScratchDir dir;
  const std::string body = testkit::sample_bytes(2 * 1024 * 1024 + 5);  // more than one read buffer
  testkit::write_file(dir / "f", body);
  EXPECT_EQ(install::hash_file(dir / "f").value(), install::sha256_hex(body));
  EXPECT_EQ(install::hash_file(dir / "absent").error().text(), "io: No such file or directory (os error 2)");

  // Covers the empty prefix, a single byte, exactly 1 MiB and the whole file of 2097157 bytes.
  for (std::uint64_t n : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{1024 * 1024}, std::uint64_t{body.size()}}) {
    // A new digest for each length, since the function adds the prefix to whatever the digest
    // already holds.
    install::Sha256 d;
    ASSERT_TRUE(install::hash_prefix_into(dir / "f", n, d).has_value());
    EXPECT_EQ(d.finish_hex(), install::sha256_hex(body.substr(0, n))) << n;
  }
  install::Sha256 d;
  // Asks for one byte more than the file has. This must be an error and not the digest of a
  // shorter prefix, because a resumed download continues from the length it was told.
  auto short_file = install::hash_prefix_into(dir / "f", body.size() + 1, d);
  ASSERT_FALSE(short_file.has_value());
  EXPECT_EQ(short_file.error().text(), "io: partial shorter than reported");
}

}  // namespace
