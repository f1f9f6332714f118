/*
 * Exercises the file-writing functions on real files in a scratch folder: naming temporary files,
 * creating a fresh file at a name, durable whole, streamed and copied writes, and flushing a
 * folder. The tests put a link, an older file or a folder in the way, write, and then look at the
 * bytes at the target and at what was in the way. Where the folder is listed in full afterwards, a
 * leftover temporary file makes the test fail.
 */
#include "platform/durable.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "platform/fd.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using testkit::read_file;
using testkit::write_file;

// The iterator gives entries in no set order, so they are sorted to be comparable with a fixed
// list. Dotfiles are listed too.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// stat follows links, so for a link these are the bits of the file it points to; callers check
// separately that the path is no link. The mask keeps the set-id and sticky bits along with the
// usual nine.
unsigned permission_bits(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

// Only the last extension gives way, so archive.tar.gz keeps its .tar. A name without an
// extension, or with just a leading dot like .profile, gets the tag appended.
TEST(TempPathFor, ReplacesTheExtensionWithTheProcessTag) {
  const std::string tag = "qvtmp" + std::to_string(::getpid());
  const struct {
    const char* target;
    std::string temp;
  } cases[] = {
      {"data/levels.pak", "data/levels." + tag},
      {"archive.tar.gz", "archive.tar." + tag},
      {"readme", "readme." + tag},
      {".profile", ".profile." + tag},
      {"root/journal.json", "root/journal." + tag},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::temp_path_for(c.target), fs::path(c.temp)) << c.target;
}

TEST(TempPathFor, ANameTooLongForTheTagGetsAShortNameInItsFolder) {
  const std::string tag = "qvtmp" + std::to_string(::getpid());
  // The form is chosen for the longest process id (10 digits), so it never depends on this one.
  const std::string fits(255 - 16, 'f');
  // The tag with its dot takes up to 16 bytes: 1 for the dot, 5 letters, 10 digits. A stem of 239
  // bytes then makes exactly 255, while 240 would make 256. The stem alone decides: 239 bytes plus
  // ".pak" still gets the long form.
  const std::string too_long(255 - 15, 'l');
  const struct {
    std::string target;
    std::string temp;
  } cases[] = {
      {"d/" + fits, "d/" + fits + "." + tag},
      {"d/" + fits + ".pak", "d/" + fits + "." + tag},
      {"d/" + too_long, "d/." + tag},
      {"d/" + too_long + ".pak", "d/." + tag},
      {"d/" + std::string(255, 'x'), "d/." + tag},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target.size());
    EXPECT_EQ(platform::temp_path_for(c.target), fs::path(c.temp));
  }
}

TEST(WriteFileDurably, NeverWritesOrChangesModesThroughAPlantedLink) {
  testkit::ScratchDir dir;
  const fs::path victim = dir / "outside" / "victim";
  const fs::path target = dir / "root" / "journal.json";
  // A write that followed the link would replace "precious", and a mode change that followed it
  // would turn 0600 into 0751, so both the content and the mode of the victim are checked for each
  // place.
  struct Case {
    const char* name;
    fs::path planted;
  } cases[] = {
      {"at the temporary name", dir / "root" / "journal.tmp"},
      {"at the target", target},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before left a finished journal.json here, which would be in the way of the next
    // link.
    fs::remove_all(dir / "root");
    fs::create_directories(dir / "root");
    fs::create_directories(victim.parent_path());
    write_file(victim, "precious");
    fs::permissions(victim, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(victim, c.planted);

    platform::DurableWriteOptions options;
    options.temp_path = dir / "root" / "journal.tmp";
    options.mode = 0751;
    ASSERT_TRUE(platform::write_file_durably(target, "{}", options));

    EXPECT_EQ(read_file(victim), "precious");
    EXPECT_EQ(permission_bits(victim), 0600u);
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(read_file(target), "{}");
    EXPECT_EQ(permission_bits(target), 0751u);
    // Also shows that a link planted at the temporary name is gone after the write.
    EXPECT_EQ(names_in(dir / "root"), std::vector<std::string>{"journal.json"});
  }
}

// Both the bare descriptor and the whole-file write over it.
TEST(CreateFresh, ReplacesWhatIsAtTheNameAndKeepsAFolder) {
  testkit::ScratchDir dir;
  write_file(dir / "victim", "precious");
  // The hard link is the case a check for symbolic links would miss: emptying the existing file in
  // place would empty the victim too, since both names share one file.
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> plant;
  } cases[] = {
      {"nothing", [](const fs::path&) {}},
      {"a leftover file", [](const fs::path& at) { write_file(at, "leftover"); }},
      {"a symbolic link", [&](const fs::path& at) { fs::create_symlink(dir / "victim", at); }},
      {"a dangling link", [&](const fs::path& at) { fs::create_symlink(dir / "nowhere", at); }},
      {"a hard link", [&](const fs::path& at) { fs::create_hard_link(dir / "victim", at); }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new name for each case, so no plant meets an earlier result. The increment happens here,
    // so file0 goes with whole1 and file1 with whole2.
    const fs::path at = dir / ("file" + std::to_string(n++));
    c.plant(at);
    platform::UniqueFd fd(platform::create_fresh(at));
    ASSERT_TRUE(fd.valid()) << std::strerror(errno);
    ASSERT_EQ(platform::write_all(fd.get(), "new"), 0);
    EXPECT_EQ(fd.close(), 0);
    EXPECT_FALSE(fs::is_symlink(at));
    EXPECT_EQ(read_file(at), "new");
    EXPECT_EQ(read_file(dir / "victim"), "precious");

    const fs::path whole = dir / ("whole" + std::to_string(n));
    c.plant(whole);
    EXPECT_EQ(platform::write_fresh_file(whole, "whole"), 0);
    EXPECT_FALSE(fs::is_symlink(whole));
    EXPECT_EQ(read_file(whole), "whole");
    EXPECT_EQ(read_file(dir / "victim"), "precious");
  }
  // A folder is not replaced even though other things are, and what lies inside it survives. The
  // two functions report this differently: -1 instead of a descriptor, and a non-zero result from
  // the whole-file write.
  fs::create_directories(dir / "folder" / "inside");
  EXPECT_EQ(platform::create_fresh(dir / "folder"), -1);
  EXPECT_NE(platform::write_fresh_file(dir / "folder", "x"), 0);
  EXPECT_TRUE(fs::is_directory(dir / "folder" / "inside"));
}

// Four threads create the same name 100 times each, so their attempts overlap, and losing a race
// must not surface as a failure. All of them write the same bytes, so the last check holds whoever
// finishes last.
TEST(CreateFresh, WritersOfOneNameAtOnceAllSucceed) {
  testkit::ScratchDir dir;
  const fs::path at = dir / "pending-manifest.json";
  std::atomic<int> failures{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w)
    writers.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        platform::UniqueFd fd(platform::create_fresh(at));
        if (!fd.valid() || platform::write_all(fd.get(), "same") != 0) ++failures;
      }
    });
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(read_file(at), "same");
}

TEST(WriteFileDurably, CreatesAndReplacesWithExactBytesAndNoLeftovers) {
  testkit::ScratchDir dir;
  const auto target = dir / "installed.json";
  ASSERT_TRUE(platform::write_file_durably(target, "first"));
  EXPECT_EQ(read_file(target), "first");

  // The length is passed because the string would otherwise end at the zero byte after "a". The
  // five bytes are a, zero, b, carriage return and line feed, so text handling of any kind would
  // show.
  const std::string binary("a\0b\r\n", 5);
  ASSERT_TRUE(platform::write_file_durably(target, binary));
  EXPECT_EQ(read_file(target), binary);
  // Going from five bytes to none must leave an empty file, neither the old bytes nor a missing
  // target.
  ASSERT_TRUE(platform::write_file_durably(target, ""));
  EXPECT_TRUE(fs::exists(target));
  EXPECT_EQ(fs::file_size(target), 0u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"installed.json"});
}

TEST(WriteFileDurably, UsesTheGivenTemporaryNameAndMode) {
  testkit::ScratchDir dir;
  platform::DurableWriteOptions options;
  options.temp_path = dir / "journal.tmp";
  options.mode = 0751;
  ASSERT_TRUE(platform::write_file_durably(dir / "journal.json", "{}", options));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"journal.json"});
  EXPECT_EQ(permission_bits(dir / "journal.json"), 0751u);
}

TEST(WriteFileDurably, MissingFolderFailsWithThePathAndSystemText) {
  testkit::ScratchDir dir;
  const auto target = dir / "absent" / "installed.json";
  auto result = platform::write_file_durably(target, "x");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, ENOENT);
  // Only the folder is compared, so the error may name either the target or a temporary file
  // beside it.
  EXPECT_EQ(result.error().path.parent_path(), dir / "absent");
  EXPECT_EQ(result.error().message(), "No such file or directory (os error 2)");
}

TEST(WriteFileDurably, FailedRenameKeepsTheOldTargetAndRemovesTheTemporaryFile) {
  testkit::ScratchDir dir;
  // A non-empty folder in the target's place cannot be renamed over.
  const auto target = dir / "slot";
  fs::create_directories(target / "inside");
  auto result = platform::write_file_durably(target, "new bytes");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().path, target);
  // The folder's content is still there, so the target was not cleared to make room for the
  // rename.
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"slot"});
}

TEST(CopyFileDurably, CopiesLargeFilesWholeAndReportsAMissingSource) {
  testkit::ScratchDir dir;
  // 786,449 bytes: 17 more than three times 262,144, so a copy in power-of-two blocks ends with a
  // short one.
  std::string big(3 * (1 << 18) + 17, '\0');
  // The values repeat every 251 bytes, a period that does not line up with power-of-two blocks, so
  // a lost, repeated or swapped block changes the content.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
  write_file(dir / "blob", big);
  ASSERT_TRUE(platform::copy_file_durably(dir / "blob", dir / "copy.bin"));
  EXPECT_EQ(read_file(dir / "copy.bin"), big);
  EXPECT_EQ(read_file(dir / "blob"), big);

  // The destination already holds the good copy, so this also checks that a missing source leaves
  // it alone.
  auto missing = platform::copy_file_durably(dir / "nope", dir / "copy.bin");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().path, dir / "nope");
  EXPECT_EQ(missing.error().code, ENOENT);
  EXPECT_EQ(read_file(dir / "copy.bin"), big);
}

TEST(StreamFileDurably, WritesEveryPieceInOrderWhateverTheirSizes) {
  testkit::ScratchDir dir;
  // The seed shifts the pattern, so neighbouring pieces differ and a change in their order is
  // noticed.
  auto pattern = [](std::size_t n, int seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed) % 251);
    return s;
  };
  // The sizes turn on 65,536 bytes. 9,000 pieces of 10 make 90,000 and pass it in small steps;
  // 65,535 plus 1 fills it exactly, and then one piece has that full size by itself, with a single
  // byte after it.
  const struct {
    const char* name;
    std::vector<std::string> pieces;
  } cases[] = {
      {"nothing", {}},
      {"empty pieces", {"", "", ""}},
      {"many small pieces past the gathering size", std::vector<std::string>(9000, "0123456789")},
      {"a piece larger than the gathering size between small ones", {"a", pattern(200'000, 1), "b", "", "c"}},
      {"pieces that just fill and just overflow it", {pattern(65'535, 2), "x", pattern(65'536, 3), pattern(1, 4)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string expected;
    for (const auto& piece : c.pieces) expected += piece;
    // Each case writes over the result of the one before. The last makes 131,073 bytes after one
    // of 200,003, so a tail left from the longer file would be found.
    ASSERT_TRUE(platform::stream_file_durably(dir / "out.json", [&](const auto& put) {
      for (const auto& piece : c.pieces) put(piece);
    }));
    EXPECT_EQ(read_file(dir / "out.json"), expected);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"out.json"}));
  }

  auto missing = platform::stream_file_durably(dir / "no/such/folder/out.json", [](const auto& put) { put("x"); });
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);
}

TEST(FlushFolder, FlushesAFolderAndRefusesAFile) {
  testkit::ScratchDir dir;
  EXPECT_TRUE(platform::flush_folder(dir.path()));
  write_file(dir / "plain", "x");
  // The path exists and can be opened as a file, so the error comes from its not being a folder.
  auto result = platform::flush_folder(dir / "plain");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, ENOTDIR);
}

}  // namespace
