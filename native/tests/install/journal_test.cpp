/*
 * Checks the journal that records how far an install has come: its exact JSON text, its saving to
 * and deletion from an install root, and its reading back. Saved files are compared with text(),
 * so the exact strings in the first test also pin down the format on disk.
 */
#include "install/journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using install::Journal;

TEST(Journal, PrettyTextExactly) {
  // The largest 64-bit counter must print digit for digit, which a detour through a double would
  // spoil. An empty list stays on one line as []. The byte 0xff is not valid UTF-8 and is written
  // as the replacement character, EF BF BD.
  struct Case {
    Journal journal;
    const char* text;
  } cases[] = {
      {{Journal::Phase::Staging, 7, "1.4.0", {}},
       "{\n  \"phase\": \"staging\",\n  \"release_counter\": 7,\n  \"game_version\": \"1.4.0\",\n  \"done\": []\n}"},
      {{Journal::Phase::Ready, 18446744073709551615u, "2.0 \"beta\"", {"aa", "bb"}},
       "{\n  \"phase\": \"ready\",\n  \"release_counter\": 18446744073709551615,\n"
       "  \"game_version\": \"2.0 \\\"beta\\\"\",\n  \"done\": [\n    \"aa\",\n    \"bb\"\n  ]\n}"},
      {{Journal::Phase::Committing, 0, "", {"cc"}},
       "{\n  \"phase\": \"committing\",\n  \"release_counter\": 0,\n  \"game_version\": \"\",\n"
       "  \"done\": [\n    \"cc\"\n  ]\n}"},
      {{Journal::Phase::Staging, 1, "1", {"a\"b\\", "c\xff", "\n"}},
       "{\n  \"phase\": \"staging\",\n  \"release_counter\": 1,\n  \"game_version\": \"1\",\n"
       "  \"done\": [\n    \"a\\\"b\\\\\",\n    \"c\xef\xbf\xbd\",\n    \"\\n\"\n  ]\n}"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.journal.text(), c.text);
}

TEST(Journal, SaveReplacesThroughTmpAndClearDeletes) {
  testkit::ScratchDir dir;
  // None of these three folders exists, so the first save has to create them.
  const fs::path root = dir / "not/yet/there";
  Journal j{Journal::Phase::Staging, 3, "1.0", {}};
  ASSERT_TRUE(j.save(root).has_value());
  EXPECT_EQ(testkit::read_file(root / "journal.json"), j.text());

  // The second save meets an existing journal.json and must replace it whole.
  j.phase = Journal::Phase::Committing;
  j.done = {"abc"};
  ASSERT_TRUE(j.save(root).has_value());
  EXPECT_EQ(testkit::read_file(root / "journal.json"), j.text());
  EXPECT_FALSE(fs::exists(root / "journal.tmp"));

  Journal::clear(root);
  EXPECT_FALSE(fs::exists(root / "journal.json"));
  Journal::clear(root);  // nothing to delete: no complaint
}

TEST(Journal, SaveFailuresAreIo) {
  testkit::ScratchDir dir;
  // With a plain file as the root, no folder or journal can be made beneath it.
  testkit::write_file(dir / "file", "a file where the install root should be");
  auto blocked = Journal{}.save(dir / "file");
  ASSERT_FALSE(blocked.has_value());
  EXPECT_TRUE(blocked.error().is<install::InstallError::Io>());

  // Here the root is usable, but a folder with something in it occupies the journal's own name, so
  // the new file cannot take its place.
  fs::create_directories(dir / "root/journal.json/occupied");
  auto rename_fails = Journal{}.save(dir / "root");
  ASSERT_FALSE(rename_fails.has_value());
  EXPECT_TRUE(rename_fails.error().text().starts_with("io: ")) << rename_fails.error().text();
}

// `done` holds views, not strings, so a loaded journal must keep the text they point to alive, and
// its copies must too.
TEST(Journal, ALoadedJournalHoldsItsOwnDigests) {
  testkit::ScratchDir dir;
  // "short" stands among the 64-character digests so that the loaded text cannot rely on one fixed
  // length.
  const std::vector<std::string> digests = {std::string(64, 'a'), std::string(64, 'b'), "short", std::string(64, 'c')};
  {
    const std::vector<std::string> copies = digests;  // gone before the journal is read back
    Journal written{Journal::Phase::Committing, 9, "2.0.0", {copies.begin(), copies.end()}};
    ASSERT_TRUE(written.save(dir.path()).has_value());
  }
  std::optional<Journal> kept;
  {
    const std::optional<Journal> loaded = Journal::load(dir.path());
    ASSERT_TRUE(loaded.has_value());
    // `loaded` is destroyed at the end of this block; if the copy's views pointed into storage
    // that `loaded` alone owned, they would dangle.
    kept = loaded;  // a copy outlives the journal it was made from
  }
  // Whatever is allocated now must not show through the loaded views.
  const std::vector<std::string> noise(8, std::string(64, 'z'));
  EXPECT_EQ(kept->phase, Journal::Phase::Committing);
  EXPECT_EQ(kept->game_version, "2.0.0");
  EXPECT_EQ(std::vector<std::string>(kept->done.begin(), kept->done.end()), digests);
  EXPECT_EQ(kept->text(), testkit::read_file(dir / "journal.json"));
}

}  // namespace
