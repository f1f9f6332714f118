#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "report/log_tail.h"
#include "support/file_tree.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

std::string numbered_lines(const std::string& name, int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += fmt::format("{} line {}\n", name, i);
  return text;
}

std::string joined_lines(const std::string& name, int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += fmt::format("{}{} line {}", i == from ? "" : "\n", name, i);
  return text;
}

// Files written in a row can share a time stamp; give each its own age instead.
void set_age(const fs::path& file, int minutes) {
  fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::minutes(minutes));
}

TEST(TailLines, SplitsDecodesAndKeepsTheLastLines) {
  struct Case {
    const char* why;
    std::string bytes;
    std::size_t count;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"empty file", "", 10, {}},
      {"one line without LF", "only", 10, {"only"}},
      {"final LF makes no empty line", "a\nb\n", 10, {"a", "b"}},
      {"blank lines kept", "a\n\nb", 10, {"a", "", "b"}},
      {"CR LF", "a\r\nb\r\n", 10, {"a", "b"}},
      {"a lone CR is shown, not obeyed: no record can hide behind it", "a\rb\n", 10, {"a\\rb"}},
      {"escape sequences and other controls shown", "\x1b[2K\x1b[1Aok\x07\tx\xC2\x85\n", 10,
       {"\\x1b[2K\\x1b[1Aok\\x07\\tx\\u{0085}"}},
      {"what viewers take for a line break or a change of direction shown", "v\u2028[INFO] x\u202e\u2066\ufeff\n", 10,
       {"v\\u{2028}[INFO] x\\u{202e}\\u{2066}\\u{feff}"}},
      {"invalid UTF-8", "caf\xC3\nx\xFFy\n", 10, {"caf\xEF\xBF\xBD", "x\xEF\xBF\xBDy"}},
      {"last lines only", "1\n2\n3\n4\n", 2, {"3", "4"}},
      {"none asked", "1\n2\n", 0, {}},
      {"redacted", "token eyJa.b.c\n", 10, {"token <redacted token>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    testkit::ScratchDir dir;
    testkit::put_file(dir / "f.log", c.bytes);
    auto lines = report::tail_lines(dir / "f.log", c.count);
    ASSERT_TRUE(lines.has_value()) << lines.error();
    EXPECT_EQ(*lines, c.lines);
  }
}

TEST(TailLines, LongLinesKeepTheirFirst8KiBAndSayHowMuchIsCut) {
  const std::string a8k(8192, 'a');
  const auto cut = [](std::size_t n) { return fmt::format(" <... {} bytes cut; the log file has them ...>", n); };
  struct Case {
    const char* why;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"8 KiB exactly", a8k + "\nnext\n", {a8k, "next"}},
      {"8 KiB and the CR of its end", a8k + "\r\n", {a8k}},
      {"one byte more", a8k + "b\n", {a8k + cut(1)}},
      {"the CR before the LF is not counted", std::string(10000, 'a') + "\r\n", {a8k + cut(1808)}},
      {"a last line without LF keeps its CR among the cut bytes", std::string(20000, 'a') + "\r", {a8k + cut(11809)}},
      {"a character across the limit goes whole", std::string(8191, 'a') + "\u00e9bbb\n",
       {std::string(8191, 'a') + cut(5)}},
      {"the kept start is masked", "password=" + std::string(9000, 'x') + "\n",
       {"password=<redacted credential>" + cut(817)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    testkit::ScratchDir dir;
    testkit::put_file(dir / "f.log", c.bytes);
    auto lines = report::tail_lines(dir / "f.log", 10);
    ASSERT_TRUE(lines.has_value()) << lines.error();
    EXPECT_EQ(*lines, c.lines);
  }
}

TEST(TailLines, AFileOver4GiBGivesItsLastLines) {
  testkit::ScratchDir dir;
  const fs::path file = dir / "big.log";
  const std::string tail = numbered_lines("late", 600);
  // Sparse: only the last lines take room on the disk.
  const off_t at = (off_t{1} << 32) + (off_t{1} << 31);
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), at), static_cast<ssize_t>(tail.size()));
  close(fd);
  auto lines = report::tail_lines(file, 500);
  ASSERT_TRUE(lines.has_value()) << lines.error();
  ASSERT_EQ(lines->size(), 500u);
  EXPECT_EQ(lines->front(), "late line 101");
  EXPECT_EQ(lines->back(), "late line 600");
}

TEST(TailLines, UnreadableFileGivesTheSystemError) {
  testkit::ScratchDir dir;
  EXPECT_EQ(report::tail_lines(dir / "missing.log", 5).error(), "No such file or directory (os error 2)");
  fs::create_directory(dir / "folder.log");
  EXPECT_EQ(report::tail_lines(dir / "folder.log", 5).error(), "Is a directory (os error 21)");
}

TEST(LogTail, SpendsABudgetOf500LinesNewestFirstAndShowsOldestFirst) {
  testkit::ScratchDir dir;
  testkit::put_file(dir / "newest.log", numbered_lines("newest", 400));
  testkit::put_file(dir / "middle.log", numbered_lines("middle", 300));
  testkit::put_file(dir / "oldest.log", numbered_lines("oldest", 50));
  set_age(dir / "newest.log", 1);
  set_age(dir / "middle.log", 2);
  set_age(dir / "oldest.log", 3);
  EXPECT_EQ(report::log_tail(dir.path()),
            fmt::format("(from {0}/middle.log)\n{1}\n(from {0}/newest.log)\n{2}", dir.path().string(),
                        joined_lines("middle", 201, 300), joined_lines("newest", 1, 400)));
}

TEST(LogTail, UnreadableNewestFileLeavesTheBudgetToOlderOnes) {
  testkit::ScratchDir dir;
  // A folder named like a log cannot be read, even by root.
  fs::create_directory(dir / "broken.log");
  testkit::put_file(dir / "old.log", numbered_lines("old", 600));
  testkit::put_file(dir / "empty.log", "");
  set_age(dir / "broken.log", 1);
  set_age(dir / "empty.log", 2);
  set_age(dir / "old.log", 3);
  EXPECT_EQ(report::log_tail(dir.path()),
            fmt::format("(from {0}/old.log)\n{1}\n(from {0}/empty.log)\n\n<could not read {0}/broken.log: "
                        "Is a directory (os error 21)>",
                        dir.path().string(), joined_lines("old", 101, 600)));
}

TEST(LogTail, OnlyNamesEndingInDotLogCount) {
  testkit::ScratchDir dir;
  for (const char* name : {"notes.txt", "upper.LOG", "rotated.log.1", ".log"}) testkit::put_file(dir / name, "x\n");
  EXPECT_EQ(report::log_tail(dir.path()), fmt::format("<no .log files in {}>", dir.path().string()));
  testkit::put_file(dir / "real.log", "kept\n");
  EXPECT_EQ(report::log_tail(dir.path()), fmt::format("(from {}/real.log)\nkept", dir.path().string()));
}

TEST(LogTail, DanglingLinkCountsByItsOwnMetadata) {
  testkit::ScratchDir dir;
  testkit::put_file(dir / "plain.log", "plain\n");
  set_age(dir / "plain.log", 10);
  fs::create_symlink(dir / "nowhere", dir / "gone.log");
  EXPECT_EQ(report::log_tail(dir.path()),
            fmt::format("(from {0}/plain.log)\nplain\n<could not read {0}/gone.log: No such file or directory (os "
                        "error 2)>",
                        dir.path().string()));
}

TEST(LogTail, UnlistableFolder) {
  if (geteuid() == 0) GTEST_SKIP() << "root lists every folder";
  testkit::ScratchDir dir;
  fs::create_directory(dir / "closed");
  fs::permissions(dir / "closed", fs::perms::none);
  EXPECT_EQ(report::log_tail(dir / "closed"), fmt::format("<no log directory at {}>", (dir / "closed").string()));
}

}  // namespace
