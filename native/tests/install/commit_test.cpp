/*
 * Runs the commit step and the clearing of the staging folder against real files in a scratch
 * folder. A test stages blobs under the SHA-256 of their bytes, commits a list of entries, then
 * compares names, contents and permission bits on disk with what the list asks for. The flush
 * callback is replaced by a counter per folder, so the tests can tell which folders were flushed
 * and how often. The later tests plant temporaries named with another process id and check which
 * of them the next commit deletes.
 */
#include "install/commit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "install/digest.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using manifest::FileEntry;

// The scratch folder must stay the first member, since `staging` and `content` are built from it.
// The constructor makes only `staging`; a test that does not create `content` itself also checks
// that the commit does.
struct Fixture {
  testkit::ScratchDir dir;
  fs::path staging = dir / "staging";
  fs::path content = dir / "content";
  std::map<fs::path, int> flushes;

  Fixture() { fs::create_directories(staging); }

  // The blob is named by digest and the entry's path is merely recorded, so a path such as
  // "../outside.txt" can be staged without writing outside the staging folder. Two entries with
  // equal bytes share one blob.
  FileEntry staged(std::string path, const std::string& bytes, std::uint32_t mode = 0) {
    FileEntry e;
    e.path = std::move(path);
    e.size = bytes.size();
    e.sha256 = install::sha256_hex(bytes);
    e.mode = mode;
    testkit::write_file(staging / e.sha256, bytes);
    return e;
  }
  // The selection holds pointers into `entries`, so the list must live until the call returns; a
  // braced list in the caller's expression does.
  support::Result<void, install::InstallError> commit(const std::vector<FileEntry>& entries) {
    return install::commit_files(install::select_all(entries), staging, content,
                                 [this](const fs::path& f) { ++flushes[f]; });
  }
};

// The mask 07777 keeps the setuid, setgid and sticky bits beside the permission bits, so one that
// slipped through shows in the comparison. If stat fails, the zeroed struct makes the result 0.
unsigned mode_of(const fs::path& p) {
  struct stat st{};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Directory iteration has no fixed order, hence the sort; callers must list the names they expect
// in byte order.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(CommitFiles, ModesAndNoTemporaryLeft) {
  // The umask belongs to the whole process and may differ between machines; it is pinned so that
  // the expected bits hold anywhere.
  const mode_t old = ::umask(022);
  // 493 is 0755 in decimal (7*64 + 5*8 + 5). Bits above 0777 are dropped, so 06755 gives 0755. A
  // mode with no permission bits left, 0 or 07000, falls back to 0644.
  struct Case {
    std::uint32_t mode;
    unsigned expected;
  } cases[] = {{493, 0755}, {0, 0644}, {0600, 0600}, {06755, 0755}, {01644, 0644}, {07000, 0644}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    Fixture f;
    ASSERT_TRUE(f.commit({f.staged("a/b.txt", "bee", c.mode)}).has_value());
    EXPECT_EQ(testkit::read_file(f.content / "a/b.txt"), "bee");
    EXPECT_EQ(mode_of(f.content / "a/b.txt"), c.expected);
    // A temporary left in the folder would appear here as a second name.
    EXPECT_EQ(names_in(f.content / "a"), std::vector<std::string>{"b.txt"});
  }
  ::umask(old);
}

TEST(CommitFiles, OneFlushPerFolderAndOneBlobForManyFiles) {
  Fixture f;
  const FileEntry one = f.staged("data/one.pak", "shared bytes");
  // The copy keeps the digest of `one`, so both paths are written from a single blob; moving that
  // blob into place for the first would leave nothing for the second.
  FileEntry same = one;
  same.path = "data/two.pak";
  const FileEntry other = f.staged("top.txt", "top");
  fs::create_directories(f.content / "data");
  // The old file is longer than the new one (24 bytes against 12), so overwriting without
  // truncation would leave a visible tail.
  testkit::write_file(f.content / "data/one.pak", "old bytes to be replaced");

  ASSERT_TRUE(f.commit({one, same, other}).has_value());
  EXPECT_EQ(testkit::read_file(f.content / "data/one.pak"), "shared bytes");
  EXPECT_EQ(testkit::read_file(f.content / "data/two.pak"), "shared bytes");
  EXPECT_EQ(testkit::read_file(f.content / "top.txt"), "top");
  EXPECT_TRUE(fs::exists(f.staging / one.sha256));  // copied, never moved out
  // Three files land in two folders. "data" receives two of them and is still flushed once.
  EXPECT_EQ(f.flushes, (std::map<fs::path, int>{{f.content / "data", 1}, {f.content, 1}}));
}

TEST(CommitFiles, RefusedPathsAndAbsentBlobsAreSkipped) {
  Fixture f;
  // Its blob is really staged, so the path alone is the reason for leaving it out.
  FileEntry escape = f.staged("../outside.txt", "x");
  FileEntry absent;
  absent.path = "absent.txt";
  absent.sha256 = install::sha256_hex("never staged");
  // Placed last to show that the commit carries on past both skipped entries and still reports
  // success.
  const FileEntry kept = f.staged("kept.txt", "kept");
  ASSERT_TRUE(f.commit({escape, absent, kept}).has_value());
  EXPECT_FALSE(fs::exists(f.dir / "outside.txt"));
  EXPECT_FALSE(fs::exists(f.content / "absent.txt"));
  EXPECT_EQ(testkit::read_file(f.content / "kept.txt"), "kept");
}

// A failed copy keeps its temporary on disk, unlike a failed rename, which deletes it. The commit
// stops at that entry.
TEST(CommitFiles, CopyFailureLeavesTheTemporaryNamedForTheProcess) {
  const std::string pid = std::to_string(::getpid());
  // The last extension gives way to ".qvtmp" and the process id: "archive.tar.gz" loses ".gz"
  // alone. A name with no extension, and ".profile" counts as one, gets the tag appended.
  struct Case {
    const char* path;
    std::string temp;
  } cases[] = {
      {"data/levels.pak", "data/levels.qvtmp" + pid},
      {"archive.tar.gz", "archive.tar.qvtmp" + pid},
      {"readme", "readme.qvtmp" + pid},
      {".profile", ".profile.qvtmp" + pid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Fixture f;
    FileEntry e;
    e.path = c.path;
    e.sha256 = install::sha256_hex(c.path);
    fs::create_directories(f.staging / e.sha256);  // opens, but cannot be read
    // This entry could be committed without trouble, so its absence afterwards shows that nothing
    // behind the failing one was tried.
    const FileEntry later = f.staged("later.txt", "later");
    auto r = f.commit({e, later});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "io: Is a directory (os error 21)");
    EXPECT_TRUE(fs::exists(f.content / c.temp));
    EXPECT_FALSE(fs::exists(f.content / c.path));
    EXPECT_FALSE(fs::exists(f.content / "later.txt"));
    EXPECT_TRUE(f.flushes.empty());
  }
}

TEST(CommitFiles, RenameAndFolderFailures) {
  {
    SCOPED_TRACE("destination is a folder with files in it");
    Fixture f;
    // A file cannot be renamed over a folder, so the copy succeeds and the last step fails.
    fs::create_directories(f.content / "taken/inside");
    auto r = f.commit({f.staged("taken", "bytes")});
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is<install::InstallError::Io>());
    EXPECT_EQ(names_in(f.content), std::vector<std::string>{"taken"});  // temporary deleted
  }
  {
    SCOPED_TRACE("parent folder blocked by a file");
    Fixture f;
    fs::create_directories(f.content);
    // The folder "a" cannot be made where a file has that name. The check below looks at the
    // prefix alone and leaves the system's wording open.
    testkit::write_file(f.content / "a", "a file, not a folder");
    auto r = f.commit({f.staged("a/b.txt", "bytes")});
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().text().starts_with("io: ")) << r.error().text();
  }
}

TEST(ClearStaging, RemovesEverythingAndIgnoresAbsence) {
  Fixture f;
  testkit::write_file(f.staging / "x.part", "x");
  fs::create_directories(f.staging / "nested/deeper");
  install::clear_staging(f.staging);
  EXPECT_FALSE(fs::exists(f.staging));
  // The folder is already gone here; a second call must simply return.
  install::clear_staging(f.staging);
  EXPECT_FALSE(fs::exists(f.staging));
}

}  // namespace

namespace {

// What a commit killed mid-copy leaves (a temporary file under another process's id) is
// cleared by the next commit of the same entries; everything else beside it stays.
TEST(CommitFiles, TemporariesOfAKilledCommitAreClearedByTheNext) {
  Fixture f;
  const FileEntry pak = f.staged("data/levels.pak", "levels");
  const FileEntry readme = f.staged("readme", "read me");
  fs::create_directories(f.content / "data");
  // Any digits that differ from this process's own id will do.
  const std::string other = std::to_string(::getpid() + 1);
  for (const char* name : {"data/levels.qvtmp", "readme.qvtmp"}) testkit::write_file(f.content / (name + other), "half");
  // Not temporaries of these entries: another file's, a name that only looks alike, a folder.
  testkit::write_file(f.content / ("data/other.qvtmp" + other), "kept");
  testkit::write_file(f.content / "data/levels.qvtmpx1", "kept");
  // The name has the full form of a temporary, digits included; being a folder is what saves it.
  fs::create_directories(f.content / ("data/levels.qvtmp9" + other));

  ASSERT_TRUE(f.commit({pak, readme}));

  EXPECT_EQ(names_in(f.content), (std::vector<std::string>{"data", "readme"}));
  EXPECT_EQ(names_in(f.content / "data"),
            (std::vector<std::string>{"levels.pak", "levels.qvtmp9" + other, "levels.qvtmpx1", "other.qvtmp" + other}));
  EXPECT_EQ(testkit::read_file(f.content / "data/levels.pak"), "levels");
}

}  // namespace

namespace {

// Only a name that is exactly an entry's temporary stem followed by another process's id goes;
// names one character away from that form stay, whatever they look like.
TEST(CommitFiles, OnlyExactStaleTemporaryNamesAreCleared) {
  Fixture f;
  const std::string other = std::to_string(::getpid() + 1);
  // The name is 254 bytes long, just within the usual limit of 255. Its 250-byte stem plus the six
  // of ".qvtmp" would already exceed that, so the temporary goes without a stem, and a bare
  // ".qvtmp{pid}" in the folder counts as stale.
  const std::string long_name = std::string(250, 'n') + ".bin";  // its temporary is ".qvtmp{pid}"
  // The second entry is itself named like a temporary of "levels.pak" left by process 77, yet it
  // must be there after the commit.
  const std::vector<FileEntry> entries = {f.staged("d/levels.pak", "levels"), f.staged("d/levels.qvtmp77", "looks"),
                                          f.staged("d/archive.tar.gz", "tar"), f.staged("d/.profile", "profile"),
                                          f.staged("d/" + long_name, "long")};
  struct Case {
    std::string name;
    bool removed;
  };
  // The stem is the file name without its last extension, which decides the near misses:
  // "levels.pak.qvtmp…" keeps too much, "archive.qvtmp…" drops too much, and "profile.qvtmp…"
  // lacks the leading dot.
  const Case cases[] = {
      {"levels.qvtmp" + other, true},
      {"archive.tar.qvtmp" + other, true},
      {".profile.qvtmp" + other, true},
      {".qvtmp" + other, true},
      {"levels.qvtmp", false},                    // no process id
      {"levels.qvtmp" + other + "x", false},      // more than digits after the tag
      {"levels.qvtmp-" + other, false},
      {"levels.qvtm" + other, false},             // the tag cut short
      {"levels.qvtmpqvtmp" + other, false},       // a stem no entry has
      {"levels.qvtmp" + other + "qvtmp" + other, false},
      {"xlevels.qvtmp" + other, false},           // another file's stem
      {"evels.qvtmp" + other, false},
      {"levels.pak.qvtmp" + other, false},
      {"archive.qvtmp" + other, false},
      {"profile.qvtmp" + other, false},
      {"qvtmp" + other, false},
  };
  fs::create_directories(f.content / "d");
  for (const Case& c : cases) testkit::write_file(f.content / "d" / c.name, "half");

  ASSERT_TRUE(f.commit(entries));

  // What should remain is the five committed files plus the planted names that are not to be
  // removed, sorted below to match names_in.
  std::vector<std::string> expected = {"levels.pak", "levels.qvtmp77", "archive.tar.gz", ".profile", long_name};
  for (const Case& c : cases)
    if (!c.removed) expected.push_back(c.name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(f.content / "d"), expected);
  // Two entries share the stem "levels.qvtmp"; both are written.
  EXPECT_EQ(testkit::read_file(f.content / "d/levels.qvtmp77"), "looks");
}

}  // namespace
