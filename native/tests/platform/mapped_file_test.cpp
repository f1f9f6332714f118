/*
 * Maps small files and checks what a map promises when its file is refused, cut short or written
 * to. Opening gives either a map or an errno value; the bytes are read through the live mapping,
 * so later changes to the file show in them, and `intact` tells whether such a change happened.
 * The death test puts a plain mmap beside a guarded map to show that a fault in the plain one
 * stays fatal.
 */
#include "platform/mapped_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>

#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::MappedFile;

TEST(MappedFile, OpensOnlyARegularFileWithinItsCap) {
  testkit::ScratchDir dir;
  testkit::write_file(dir / "doc", "manifest bytes");
  testkit::write_file(dir / "empty", "");
  fs::create_symlink(dir / "doc", dir / "link");
  fs::create_directory(dir / "folder");
  // Nobody writes to this fifo, so an ordinary blocking open for reading would wait forever and
  // hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::uint64_t cap;
    int error;  // 0: opens
    std::string bytes;
  };
  // The cap is inclusive: "doc" has 14 bytes and opens at 14 but not at 13, and an empty file
  // opens at 0. The refused link, folder and fifo get a cap of 100, so size is not what stops
  // them.
  const Case cases[] = {
      {"doc", 14, 0, "manifest bytes"}, {"empty", 0, 0, ""},      {"doc", 13, EFBIG, ""},
      {"link", 100, ELOOP, ""},         {"folder", 100, EISDIR, ""}, {"fifo", 100, EINVAL, ""},
      {"absent", 100, ENOENT, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto mapped = MappedFile::open(dir / c.name, c.cap);
    if (c.error != 0) {
      ASSERT_FALSE(mapped.has_value());
      EXPECT_EQ(mapped.error(), c.error);
      continue;
    }
    ASSERT_TRUE(mapped.has_value()) << mapped.error();
    EXPECT_EQ(mapped->bytes(), c.bytes);
    EXPECT_TRUE(mapped->intact());
  }
}

// A file cut short under the map reads as zeros past its new end instead of killing the
// process, and says so.
TEST(MappedFile, AFileCutShortUnderTheMapReadsAsZerosAndIsNotIntact) {
  testkit::ScratchDir dir;
  // Whole pages are used because the kernel faults by page. Cut to one page, the file still backs
  // the first, and touching the other three raises SIGBUS; a cut in mid-page would give plain
  // zeros up to the page's end.
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  testkit::write_file(dir / "doc", std::string(4 * page, 'm'));
  auto mapped = MappedFile::open(dir / "doc", 1 << 20);
  ASSERT_TRUE(mapped.has_value());
  // The view keeps its length of four pages after the cut, so the loop below really reads past the
  // new end of the file.
  const std::string_view bytes = mapped->bytes();
  EXPECT_EQ(bytes[0], 'm');
  ASSERT_EQ(::truncate((dir / "doc").c_str(), static_cast<off_t>(page)), 0);
  std::size_t zeros = 0;
  for (std::size_t i = page; i < bytes.size(); ++i) zeros += bytes[i] == '\0';
  EXPECT_EQ(zeros, 3 * page);
  EXPECT_EQ(bytes[page - 1], 'm');
  EXPECT_FALSE(mapped->intact());

  // Another map of the same length afterwards is whole again.
  testkit::write_file(dir / "other", std::string(4 * page, 'o'));
  auto other = MappedFile::open(dir / "other", 1 << 20);
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(other->bytes().back(), 'o');
  EXPECT_TRUE(other->intact());
}

TEST(MappedFile, AFileWrittenToSinceItWasMappedIsNotIntact) {
  testkit::ScratchDir dir;
  testkit::write_file(dir / "doc", "signed bytes");
  auto mapped = MappedFile::open(dir / "doc", 100);
  ASSERT_TRUE(mapped.has_value());
  struct stat before{};
  ASSERT_EQ(::stat((dir / "doc").c_str(), &before), 0);
  // The change time moves on the clock's next tick: write until it has.
  const int fd = ::open((dir / "doc").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  struct stat now = before;
  // The bound keeps a clock that does not move from hanging the test. Writing the same byte again
  // leaves the content as the first turn made it.
  for (int i = 0; i < 10'000'000 && now.st_ctim.tv_sec == before.st_ctim.tv_sec &&
                  now.st_ctim.tv_nsec == before.st_ctim.tv_nsec;
       ++i) {
    ASSERT_EQ(::pwrite(fd, "S", 1, 0), 1);
    ASSERT_EQ(::fstat(fd, &now), 0);
  }
  ::close(fd);
  // The length is unchanged, so comparing sizes could not have revealed this write.
  EXPECT_EQ(mapped->bytes(), "Signed bytes");
  EXPECT_FALSE(mapped->intact());
}

// Only faults inside a guarded map are caught: any other SIGBUS still ends the process.
TEST(MappedFileDeathTest, ASigbusElsewhereStillEndsTheProcess) {
  testkit::ScratchDir dir;
  testkit::write_file(dir / "guarded", "x");
  // The bare file is cut to nothing and its second page read while a guarded map exists. If that
  // fault were swallowed, the child would reach its _exit(0), which does not count as a death.
  testkit::write_file(dir / "bare", std::string(2 * ::sysconf(_SC_PAGESIZE), 'b'));
  // (Under AddressSanitizer its own handler reports the fault and exits instead.)
  EXPECT_DEATH(
      {
        auto guarded = MappedFile::open(dir / "guarded", 100);
        const int fd = ::open((dir / "bare").c_str(), O_RDONLY);
        const auto size = static_cast<std::size_t>(2 * ::sysconf(_SC_PAGESIZE));
        auto* bare = static_cast<volatile char*>(::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0));
        (void)!::truncate((dir / "bare").c_str(), 0);
        char c = bare[size - 1];
        (void)c;
        ::_exit(0);
      },
      "");
}

}  // namespace
