/*
 * Checks the log sink that starts a new file when the current one would grow too large, by
 * comparing the log folder's names and sizes with what each step should leave. The fixture opens
 * sinks on a scratch folder with a clock the tests set, so rotated names are predictable, and
 * hands records straight to the sink. Expected sizes come from formatting the same message with
 * the production formatter. Later tests cover collisions between names, failing renames and
 * writes, and many threads logging at once.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "log/log_file_sink.h"
#include "log/log_format.h"
#include "support/scoped_env.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// The limit works differently at its two checks. Opening rotates a file that has reached it, while
// a record may fill the file to exactly this size and only one that would pass it rotates first.
constexpr std::uint64_t kLimit = 5'000'000;
constexpr std::time_t kNow = 1740837909;  // 2025-03-01 14:05:09 UTC
const std::string kCurrent = "Quorvander.log";
// This is kNow written out in UTC, so the two have to change together.
const std::string kDated = "Quorvander_2025-03-01_14-05-09.log";

// The log folder as a map of name -> size.
std::map<std::string, std::uintmax_t> listing(const fs::path& folder) {
  std::map<std::string, std::uintmax_t> out;
  for (const auto& entry : fs::directory_iterator(folder))
    out[entry.path().filename().string()] = entry.is_regular_file() ? entry.file_size() : 0;
  return out;
}

void make_sized(const fs::path& path, std::uintmax_t size) {
  testkit::write_file(path, "");
  // Growing the file with resize_file fills it with zero bytes without writing them one by one,
  // which keeps files near the limit cheap.
  fs::resize_file(path, size);
}

class LogRotation : public ::testing::Test {
 protected:
  std::shared_ptr<logging::RotatingFileSink> open_sink() {
    logging::RotatingFileSink::Options options;
    options.folder = dir.path();
    // The sink reads the fixture's clock through this reference, so a test can move time on after
    // opening. The fixture has to outlive the sink.
    options.now = [this] { return now; };
    auto sink = logging::RotatingFileSink::open(options);
    EXPECT_TRUE(sink.has_value()) << sink.error();
    // A failed open gives a null pointer after the EXPECT has reported it, so callers assert on
    // the result before using it.
    return sink ? *sink : nullptr;
  }
  static void log(logging::RotatingFileSink& sink, std::string_view message) {
    sink.log(spdlog::details::log_msg("app_lib", spdlog::level::info, message));
  }
  // The bytes one record of this message takes in the file.
  static std::uint64_t record_size(std::string_view message) {
    // Formats at a different moment than the sink does, so the result holds only while the
    // formatted time keeps the same width.
    spdlog::memory_buf_t out;
    logging::make_formatter()->format(spdlog::details::log_msg("app_lib", spdlog::level::info, message), out);
    return out.size();
  }

  testkit::ScratchDir dir;
  std::time_t now = kNow;
};

TEST_F(LogRotation, AtOpenOnlyAFileOfTheLimitOrMoreIsRotated) {
  struct Case {
    std::uintmax_t size;
    bool rotated;
  };
  for (const Case c : {Case{kLimit, true}, Case{kLimit + 1, true}, Case{kLimit - 1, false}, Case{0, false}}) {
    SCOPED_TRACE(c.size);
    // The clock stands still, so a dated file left from the case before would take the name this
    // rotation needs.
    for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove_all(entry.path());
    make_sized(dir / kCurrent, c.size);
    auto sink = open_sink();
    ASSERT_TRUE(sink);
    using Listing = std::map<std::string, std::uintmax_t>;
    const Listing expected = c.rotated ? Listing{{kCurrent, 0}, {kDated, c.size}} : Listing{{kCurrent, c.size}};
    EXPECT_EQ(listing(dir.path()), expected);
  }
}

TEST_F(LogRotation, RotatesBeforeARecordThatWouldPassTheLimit) {
  const std::uint64_t record = record_size("next");
  struct Case {
    std::uint64_t start;
    bool rotated;
  };
  // The first start plus the record comes to exactly 5,000,000 bytes and stays; one byte more
  // would make 5,000,001 and rotates. Each start is below the limit, so opening the sink does not
  // rotate already.
  for (const Case c : {Case{kLimit - record, false}, Case{kLimit - record + 1, true}, Case{kLimit - 1, true}}) {
    SCOPED_TRACE(c.start);
    for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove_all(entry.path());
    make_sized(dir / kCurrent, c.start);
    auto sink = open_sink();
    ASSERT_TRUE(sink);
    log(*sink, "next");
    using Listing = std::map<std::string, std::uintmax_t>;
    const Listing expected =
        c.rotated ? Listing{{kCurrent, record}, {kDated, c.start}} : Listing{{kCurrent, c.start + record}};
    EXPECT_EQ(listing(dir.path()), expected);
  }
}

TEST_F(LogRotation, KeepsThreeRotatedFilesAndNeverTouchesOthers) {
  // Each name misses the pattern in one place: an extra ending, another prefix, a dash for the
  // underscore, another extension. Three carry dates from 2020, so they would be the first to go
  // if they were counted.
  const std::map<std::string, std::uintmax_t> unrelated = {
      {"Quorvander_2025-01-01_00-00-00.log.bak", 7},  // .bak files are never deleted
      {"Other_2020-01-01_00-00-00.log", 7},
      {"Quorvander-2020-01-01_00-00-00.log", 7},
      {"Quorvander_2020-01-01_00-00-00.txt", 7},
  };
  for (const auto& [name, size] : unrelated) make_sized(dir / name, size);
  // With the new rotation there are four dated files, one too many. They are created out of date
  // order, so deleting by age on disk would pick this one instead of the January 2nd file. The
  // sizes 1, 2 and 3 tell them apart.
  make_sized(dir / "Quorvander_2025-02-01_00-00-00.log", 1);
  make_sized(dir / "Quorvander_2025-01-02_00-00-00.log", 2);  // the oldest by its date text
  make_sized(dir / "Quorvander_2025-01-15_00-00-00.log", 3);
  make_sized(dir / kCurrent, kLimit);

  auto sink = open_sink();
  ASSERT_TRUE(sink);
  auto expected = unrelated;
  expected[kCurrent] = 0;
  expected["Quorvander_2025-01-15_00-00-00.log"] = 3;
  expected["Quorvander_2025-02-01_00-00-00.log"] = 1;
  expected[kDated] = kLimit;
  EXPECT_EQ(listing(dir.path()), expected);
}

TEST_F(LogRotation, SecondRotationWithinOneSecondMovesTheFirstToBak) {
  // The text "[app_lib][INFO] " and the line end alone add 17 bytes, so this record is over the
  // limit by itself and whatever follows it must rotate.
  const std::string big(kLimit - 10, 'x');
  auto sink = open_sink();
  ASSERT_TRUE(sink);
  log(*sink, "first file");
  log(*sink, big);       // rotation 1 at 14:05:09: "first file" takes the dated name
  log(*sink, "second");  // rotation 2 in the same second
  sink.reset();
  // The second rotation wants the dated name the first one has just taken, so the earlier file
  // moves on to .bak and no record is lost.
  const std::map<std::string, std::uintmax_t> expected = {
      {kDated + ".bak", record_size("first file")},
      {kDated, record_size(big)},
      {kCurrent, record_size("second")},
  };
  EXPECT_EQ(listing(dir.path()), expected);
  EXPECT_TRUE(testkit::read_file(dir / (kDated + ".bak")).ends_with("] first file\n"));
}

TEST_F(LogRotation, RecordLargerThanTheLimitLandsWholeInAFreshFile) {
  const std::string huge(kLimit + 100, 'y');
  auto sink = open_sink();
  ASSERT_TRUE(sink);
  log(*sink, huge);  // an empty file takes it as it is
  EXPECT_EQ(listing(dir.path()), (std::map<std::string, std::uintmax_t>{{kCurrent, record_size(huge)}}));
  // Moving the clock on gives each rotation its own name. The name carries the time of the
  // rotation: the first huge record ends up under 14-05-10, although it was logged at 14:05:09.
  now += 1;
  log(*sink, "small");
  now += 1;
  log(*sink, huge);
  sink.reset();
  EXPECT_EQ(listing(dir.path()), (std::map<std::string, std::uintmax_t>{
                                     {kCurrent, record_size(huge)},
                                     {"Quorvander_2025-03-01_14-05-10.log", record_size(huge)},
                                     {"Quorvander_2025-03-01_14-05-11.log", record_size("small")},
                                 }));
  const std::string last = testkit::read_file(dir / kCurrent);
  EXPECT_TRUE(last.ends_with(huge + "\n"));
}

TEST_F(LogRotation, RotatedNamesUseUtcWhateverTheTimeZone) {
  testkit::ScopedEnv env;
  // In POSIX notation the minus sign means east of Greenwich, so this zone is nine hours ahead and
  // 23:30 UTC is 08:30 the next day there.
  env.set("TZ", "JST-9");
  tzset();
  now = 1740871800;  // 2025-03-01 23:30:00 UTC, already March 2nd in that zone
  make_sized(dir / kCurrent, kLimit);
  auto sink = open_sink();
  env.set("TZ", std::nullopt);
  tzset();
  EXPECT_TRUE(fs::exists(dir / "Quorvander_2025-03-01_23-30-00.log")) << ::testing::PrintToString(listing(dir.path()));
}

TEST_F(LogRotation, CreatesTheFileWithMode0666BeforeTheUmask) {
  // With an empty umask the file shows the mode the sink asked for. The mask belongs to the whole
  // process, so it is put back before an assertion can leave the test.
  const mode_t old = ::umask(0);
  auto sink = open_sink();
  ::umask(old);
  ASSERT_TRUE(sink);
  struct stat info;
  ASSERT_EQ(::stat((dir / kCurrent).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0666u);
}

TEST_F(LogRotation, CurrentFileRemovedBehindItsBackIsJustReopened) {
  // Ten bytes below the limit the next record calls for a rotation, but by then there is no file
  // to rename. The record has to land in a new current file, with no dated file made.
  make_sized(dir / kCurrent, kLimit - 10);
  auto sink = open_sink();
  ASSERT_TRUE(sink);
  fs::remove(dir / kCurrent);
  log(*sink, "after removal");
  sink.reset();
  EXPECT_EQ(listing(dir.path()), (std::map<std::string, std::uintmax_t>{{kCurrent, record_size("after removal")}}));
}

TEST_F(LogRotation, FailuresAreReportedOnStderrAndTheRecordDropped) {
  // Rotation fails: the .bak name is taken by a folder that rename cannot replace.
  make_sized(dir / kCurrent, kLimit - 10);
  make_sized(dir / kDated, 1);
  // The rotation needs the dated name, which is taken, and so has to move that file to .bak first.
  // A folder with something in it cannot be replaced by a rename, so the whole rotation fails.
  fs::create_directories(dir / (kDated + ".bak") / "occupied");
  auto sink = open_sink();
  ASSERT_TRUE(sink);
  ::testing::internal::CaptureStderr();
  log(*sink, "dropped");
  std::string reported = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(reported.find("record dropped"), std::string::npos) << reported;
  EXPECT_EQ(testkit::read_file(dir / kCurrent).find("dropped"), std::string::npos);

  // Logging goes on once the obstacle is gone.
  fs::remove_all(dir / (kDated + ".bak"));
  // The failed attempt must not stop the sink for good: this record tries the rotation again and
  // gets through.
  log(*sink, "kept");
  EXPECT_TRUE(testkit::read_file(dir / kCurrent).ends_with("[app_lib][INFO] kept\n"));
}

TEST_F(LogRotation, WriteFailureIsReportedAndLoggingGoesOn) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // Opening /dev/full works, but each write to it fails for lack of space, which is error 28 on
  // Linux.
  fs::create_symlink("/dev/full", dir / kCurrent);
  auto sink = open_sink();
  ASSERT_TRUE(sink);
  // The second round shows that the sink still takes records after a failed write and reports the
  // failure again.
  for (int i = 0; i < 2; ++i) {
    ::testing::internal::CaptureStderr();
    log(*sink, "no room");
    std::string reported = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(reported.find("(os error 28)"), std::string::npos) << reported;
  }
}

TEST_F(LogRotation, RecordsFromManyThreadsNeverInterleave) {
  auto sink = open_sink();
  ASSERT_TRUE(sink);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // Letter and length both depend on the thread: thread 0 writes 100 times a, thread 7 writes
      // 107 times h. The 1600 records stay far below the limit, so they share one file.
      for (int i = 0; i < 200; ++i) log(*sink, std::string(100 + t, static_cast<char>('a' + t)));
    });
  for (auto& thread : threads) thread.join();
  sink.reset();
  std::istringstream in(testkit::read_file(dir / kCurrent));
  int lines = 0;
  for (std::string line; std::getline(in, line); ++lines) {
    const std::size_t body = line.find("] ") + 2;
    // If the separator is not found, find gives npos and adding 2 wraps around, so the comparison
    // has to be with npos + 2.
    ASSERT_NE(body, std::string::npos + 2);
    const char c = line[body];
    // The first letter tells what the whole line must be: c calls for exactly 102 times c. A mixed
    // or cut record fails on its letters or its length.
    EXPECT_EQ(line.substr(body), std::string(100 + (c - 'a'), c));
  }
  EXPECT_EQ(lines, 8 * 200);
}

}  // namespace
