/*
 * Tests the decisions taken before an install writes anything: which files must be fetched, in
 * what order, and whether the disk has room for them. The filters compare entries with real files
 * in a scratch folder and return selections, which are lists of pointers into the caller's
 * entries. fetch_list then merges the content and tree selections into one list without repeated
 * digests. The space figures are plain arithmetic on entry sizes, so those tests use sizes near
 * the 64-bit limit without any files.
 */
#include "install/plan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "install/digest.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using manifest::FileEntry;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Size and digest both come from `bytes`, so a file with exactly those bytes counts as intact. The
// mode stays unset, and `zsize` is empty unless given.
FileEntry entry_for(std::string path, const std::string& bytes, std::optional<std::uint64_t> zsize = {}) {
  FileEntry e;
  e.path = std::move(path);
  e.size = bytes.size();
  e.sha256 = install::sha256_hex(bytes);
  e.zsize = zsize;
  return e;
}

// Follows the selection's pointers, so the entries behind it must still be alive.
std::vector<std::string> paths(const install::Selection& list) {
  std::vector<std::string> out;
  for (const FileEntry* e : list) out.push_back(e->path);
  return out;
}

TEST(DiffAgainstDisk, OnlyAnIntactFileIsSkipped) {
  testkit::ScratchDir dir;
  const fs::path content = dir / "content";
  const std::string bytes = "level data 0123456789";
  // `place` puts one state of the file on disk before the filter runs; `needed` says whether the
  // entry must then be selected.
  struct Case {
    const char* name;
    std::function<void(const fs::path& file)> place;
    bool needed;
  } cases[] = {
      {"intact", [&](const fs::path& f) { testkit::write_file(f, bytes); }, false},
      {"missing", [](const fs::path&) {}, true},
      {"same size, one byte altered",
       [&](const fs::path& f) {
         // Flipping the lowest bit turns "level" into "levdl". The length stays the same, so only
         // the digest can reveal the change.
         std::string b = bytes;
         b[3] ^= 1;
         testkit::write_file(f, b);
       },
       true},
      {"other size", [&](const fs::path& f) { testkit::write_file(f, bytes + "x"); }, true},
      {"a folder in its place", [](const fs::path& f) { fs::create_directories(f); }, true},
      // Whatever a link points to is no file the launcher wrote: the commit must replace it.
      {"a link to an intact copy",
       [&](const fs::path& f) {
         // The link leads to the right bytes, so a check that simply followed it would call the
         // file intact.
         testkit::write_file(f.parent_path() / "real", bytes);
         fs::create_symlink(f.parent_path() / "real", f);
       },
       true},
  };
  // Each case gets a folder of its own, so that nothing placed for one can answer for the next.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string rel = "d" + std::to_string(n++) + "/file.pak";
    // The parent exists in every case, so in the "missing" one it is the file alone that is
    // absent.
    fs::create_directories((content / rel).parent_path());
    c.place(content / rel);
    const FileEntry e = entry_for(rel, bytes);
    EXPECT_EQ(install::diff_against_disk(content, std::vector{e}).size(), c.needed ? 1u : 0u);
  }
}

TEST(DiffAgainstDisk, KeepsListOrder) {
  testkit::ScratchDir dir;
  testkit::write_file(dir / "b", "bee");
  // The names are deliberately out of alphabetical order: dropping the intact "b" must leave "c"
  // before "a", as listed.
  const std::vector<FileEntry> entries = {entry_for("c", "sea"), entry_for("b", "bee"), entry_for("a", "ay")};
  EXPECT_EQ(paths(install::diff_against_disk(dir.path(), entries)), (std::vector<std::string>{"c", "a"}));
}

// If a blob is staged, its bytes settle the matter: a corrupt one makes the entry needed even when
// the live copy is intact. The live copy is consulted when nothing is staged.
TEST(TreeBlobsNeeded, AStagedBlobDecidesAlone) {
  const std::string bytes = "tree file";
  // "tree filE" has the same length as "tree file", so a comparison of sizes would not notice it.
  struct Case {
    const char* name;
    const char* staged;  // nullptr: no staged blob
    const char* live;    // nullptr: no live copy
    bool needed;
  } cases[] = {
      {"good staged blob, no live copy", "tree file", nullptr, false},
      {"corrupt staged blob, intact live copy", "tree filE", "tree file", true},
      {"no staged blob, intact live copy", nullptr, "tree file", false},
      {"no staged blob, altered live copy", nullptr, "tree filE", true},
      {"no staged blob, no live copy", nullptr, nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::ScratchDir dir;
    const FileEntry e = entry_for("Contents/MacOS/game", bytes);
    fs::create_directories(dir / "staging");
    if (c.staged) testkit::write_file(dir / "staging" / e.sha256, c.staged);
    if (c.live) {
      fs::create_directories(dir / "live/Contents/MacOS");
      testkit::write_file(dir / "live" / e.path, c.live);
    }
    EXPECT_EQ(install::tree_blobs_needed(dir / "staging", dir / "live", std::vector{e}).size(), c.needed ? 1u : 0u);
  }
}

TEST(TreeBlobsNeeded, ALiveCopyServesOnlyAsARegularFileWithTheEntrysPermissionBits) {
  const std::string bytes = "#!/bin/sh\n";
  // The bits must match exactly, extra ones included: 0666 does not serve for 0644. An entry mode
  // of 0 asks for nothing, and 04755 is compared as 0755.
  struct Case {
    const char* name;
    std::uint32_t mode;   // the entry's
    unsigned live_bits;   // the live file's
    bool as_link;         // the live name is a link to a file holding the bytes
    bool needed;
  } cases[] = {
      {"bits as listed", 0755, 0755, false, false},
      {"x bits lost", 0755, 0644, false, true},
      {"more bits than listed", 0644, 0666, false, true},
      {"mode 0 takes any bits", 0, 0600, false, false},
      {"only the permission bits of the mode count", 04755, 0755, false, false},
      {"a link to the right bytes", 0, 0644, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::ScratchDir dir;
    FileEntry e = entry_for("Contents/MacOS/game", bytes);
    e.mode = c.mode;
    const fs::path file = dir / "live" / e.path;
    fs::create_directories(file.parent_path());
    // In the link case the bytes and permission bits go to a file outside the tree, and the live
    // name merely points there.
    const fs::path written = c.as_link ? dir / "elsewhere" : file;
    testkit::write_file(written, bytes);
    // Set explicitly after writing, so the umask has no say in the bits under test.
    fs::permissions(written, static_cast<fs::perms>(c.live_bits));
    if (c.as_link) fs::create_symlink(written, file);

    const std::vector entries{e};
    // No staging folder is created here, so the live copy alone decides, and damaged_tree_files
    // must come to the same answer.
    EXPECT_EQ(install::tree_blobs_needed(dir / "staging", dir / "live", entries).size(), c.needed ? 1u : 0u);
    EXPECT_EQ(install::damaged_tree_files(dir / "live", entries).size(), c.needed ? 1u : 0u);
    // Content files are judged by their bytes alone.
    EXPECT_EQ(install::diff_against_disk(dir / "live", entries).size(), c.as_link ? 1u : 0u);
  }
}

// Both filters look where the commit and the assembly write: at the normalised path. Read
// as written, a trailing '/' would make an intact file look missing on every run.
TEST(Filters, FindTheFileUnderItsNormalisedPath) {
  const std::string bytes = "pak bytes";
  // The first four spellings all normalise to "data/x.pak". The last two, one climbing out and one
  // absolute, are refused, so their entries stay needed whatever is on disk.
  struct Case {
    const char* path;
    bool needed;
  } cases[] = {
      {"data/x.pak", false},
      {"./data/x.pak", false},
      {"data//x.pak/", false},
      {"data/./x.pak", false},
      {"../data/x.pak", true},
      {"/data/x.pak", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    testkit::ScratchDir dir;
    for (const char* folder : {"content", "live"}) {
      fs::create_directories(dir / folder / "data");
      testkit::write_file(dir / folder / "data/x.pak", bytes);
    }
    // An intact file waits where the climbing path leads; following that path would find it and
    // wrongly report the entry as not needed.
    fs::create_directories(dir / "data");
    testkit::write_file(dir / "data/x.pak", bytes);  // where "../data/x.pak" would lead
    const FileEntry e = entry_for(c.path, bytes);
    EXPECT_EQ(install::diff_against_disk(dir / "content", std::vector{e}).size(), c.needed ? 1u : 0u);
    EXPECT_EQ(install::tree_blobs_needed(dir / "staging", dir / "live", std::vector{e}).size(), c.needed ? 1u : 0u);
  }
}

// Content entries come before tree entries, and an entry is dropped when its digest is already in
// the list, whatever its path.
TEST(FetchList, FirstEntryOfEachDigestWins) {
  const FileEntry a = entry_for("content/a", "same");
  const FileEntry a2 = entry_for("content/a-copy", "same");
  const FileEntry b = entry_for("content/b", "other");
  const FileEntry t = entry_for("tree/a", "same");
  const FileEntry u = entry_for("tree/u", "unique");
  // "content/a-copy" and "tree/a" both repeat the digest of "content/a", so neither is fetched
  // again.
  EXPECT_EQ(paths(install::fetch_list({&a, &b, &a2}, {&t, &u})),
            (std::vector<std::string>{"content/a", "content/b", "tree/u"}));
  // Without content entries "tree/a" is the first with its digest and stays; its second mention is
  // dropped.
  EXPECT_EQ(paths(install::fetch_list({}, {&t, &u, &t})), (std::vector<std::string>{"tree/a", "tree/u"}));
}

TEST(SpaceTest, FiguresAndSaturation) {
  // `zsizes` may be shorter than `sizes`; the entries beyond its end keep no compressed size.
  auto sized = [](std::vector<std::uint64_t> sizes, std::vector<std::optional<std::uint64_t>> zsizes = {}) {
    std::vector<FileEntry> list;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      FileEntry e;
      e.size = sizes[i];
      if (i < zsizes.size()) e.zsize = zsizes[i];
      list.push_back(e);
    }
    return list;
  };
  // The total takes the compressed size where there is one: 100 + 500 = 600. The need uses
  // unpacked sizes, once for staging and once for the written files: 2 * 1500 = 3000. It stops at
  // kMax instead of wrapping: kMax / 2 + 1 is 2^63, whose double does not fit, while kMax / 2
  // doubles to kMax - 1.
  struct Case {
    const char* name;
    std::vector<FileEntry> list;
    std::uint64_t total;
    std::uint64_t need;
  } cases[] = {
      {"empty", {}, 0, 0},
      {"compressed blobs still need twice the unpacked size", sized({1000, 500}, {100, std::nullopt}), 600, 3000},
      {"double does not fit", sized({kMax / 2 + 1}), kMax / 2 + 1, kMax},
      {"sum does not fit (the progress total wraps)", sized({kMax, 1}), 0, kMax},
      {"largest double that fits", sized({kMax / 2}), kMax / 2, kMax - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const install::Selection list = install::select_all(c.list);
    // The same list serves as the blobs to fetch and as the files to write, which is where the
    // factor of two comes from.
    EXPECT_EQ(install::space_needed(list, list), c.need);
    EXPECT_EQ(install::download_total(list), c.total);
  }
}

TEST(SpaceTest, EveryCopyOfASharedBlobIsCounted) {
  constexpr std::uint64_t kMB = 1 << 20;
  // The size is overwritten after the digest is taken, so these entries all name the same blob
  // while claiming any size the test wants.
  auto sized = [](std::uint64_t size) {
    FileEntry e = entry_for("shared", "one blob");
    e.size = size;
    return e;
  };
  const std::vector<FileEntry> one_blob{sized(3 * kMB)};
  const std::vector<FileEntry> seven_paths(7, sized(3 * kMB));
  // The blob once in staging, then seven files written from it.
  const std::vector<FileEntry> huge{sized(kMax)};
  // 3 MB in staging plus 7 * 3 MB of written files makes 24 MB. With no files to write, the blob
  // alone counts, and adding kMax to it stops at kMax.
  EXPECT_EQ(install::space_needed(install::select_all(one_blob), install::select_all(seven_paths)), 24 * kMB);
  EXPECT_EQ(install::space_needed(install::select_all(one_blob), {}), 3 * kMB);
  EXPECT_EQ(install::space_needed(install::select_all(one_blob), install::select_all(huge)), kMax);
}

TEST(SpaceTest, NoSpaceOnlyWhenFreeIsBelowNeed) {
  // The comparison is made in bytes: a need of 1 with 0 free fails, although both figures print as
  // 0 MB. Exactly enough passes, and so does an unknown amount of free space.
  struct Case {
    std::uint64_t need;
    std::optional<std::uint64_t> free;
    const char* error;  // nullptr: passes
  } cases[] = {
      {3145728, 2097151, "not enough disk space: 3 MB required, 1 MB free"},
      {3145728, 3145728, nullptr},
      {3145728, std::nullopt, nullptr},
      {kMax, 0, "not enough disk space: 17592186044415 MB required, 0 MB free"},
      {1, 0, "not enough disk space: 0 MB required, 0 MB free"},
  };
  for (const auto& c : cases) {
    auto r = install::check_space(c.need, c.free);
    // This has to stop the test on a mismatch, because the lines below read error(), which exists
    // only in a failed result.
    ASSERT_EQ(r.has_value(), c.error == nullptr) << c.need;
    if (c.error) {
      EXPECT_TRUE(r.error().is<install::InstallError::NoSpace>());
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
}

TEST(FreeSpace, AnswersForRealPathsOnly) {
  testkit::ScratchDir dir;
  auto here = install::free_space(dir.path());
  ASSERT_TRUE(here.has_value());
  EXPECT_GT(*here, 0u);
  EXPECT_FALSE(install::free_space(dir / "no/such/folder").has_value());
  // The length of 6 keeps the zero byte inside the path. Handed on as a C string it would end at
  // "/tmp" and get an answer for a different folder, so no figure may come back.
  EXPECT_FALSE(install::free_space(fs::path(std::string("/tmp\0x", 6))).has_value());
}

}  // namespace
