// An install killed at any moment heals on the next run: quor-invoke install_update is held
// at a named point of a real run, killed with SIGKILL, then run again to the end.
#include <map>
#include <set>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/blob_store.h"
#include "support/held_invoke.h"
#include "support/install_fixture.h"
#include "support/invoke.h"

namespace {

namespace fs = std::filesystem;
using testkit::InstallFixture;
using testkit::ReleaseSpec;

std::string noise(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

ReleaseSpec release(const std::string& version, std::uint64_t counter) {
  ReleaseSpec spec;
  spec.game_version = version;
  spec.release_counter = counter;
  spec.tree_root = "Quorvander.app";
  const unsigned v = static_cast<unsigned>(counter);
  spec.content = {
      {"data/levels.pak", noise(3'000'000, v), 0, false},  // big enough to be caught mid-body
      {"data/shared.pak", noise(40'000, 99), 0, true},     // the same in every release
      {"data/notes.txt", "notes of " + version, 0644, false},
  };
  spec.tree_files = {
      {"Contents/MacOS/Quorvander", noise(20'000, 10 + v), 0755, true},
      {"Contents/Info.plist", "<plist>" + version + "</plist>", 0, false},
      {"Contents/Resources/same.dat", noise(50'000, 77), 0, true},
  };
  return spec;
}

// Everything outside the install root, with its bytes.
std::map<std::string, std::string> outside_root(InstallFixture& f) {
  std::map<std::string, std::string> seen;
  for (const auto& [path, bytes] : InstallFixture::files_under(f.scratch.path()))
    if (path.rfind("root/", 0) != 0) seen[path] = bytes;
  return seen;
}

class CrashTest : public ::testing::TestWithParam<const char*> {};

TEST_P(CrashTest, AKilledInstallEndsExactlyAtTheReleaseOnTheNextRun) {
  InstallFixture f;
  const ReleaseSpec v1 = release("1.0.0", 1), v2 = release("2.0.0", 2);
  f.publish(v1);
  const testkit::Invoked first = testkit::invoke("install_update");
  ASSERT_EQ(first.status, 0) << first.out;
  f.publish(v2);
  const auto outside = outside_root(f);

  ASSERT_TRUE(testkit::kill_at("install_update", GetParam())) << "never reached " << GetParam();

  f.server.clear_log();
  const testkit::Invoked healed = testkit::invoke("install_update");
  ASSERT_EQ(healed.status, 0) << healed.out;
  EXPECT_THAT(healed.answer, ::testing::StartsWith("{\"cancelled\":false,\"version\":\"2.0.0\""));

  EXPECT_EQ(InstallFixture::files_under(f.root() / "content"), testkit::expected_files(v2.content));
  EXPECT_EQ(InstallFixture::files_under(f.live_tree(v2)), testkit::expected_files(v2.tree_files));
  EXPECT_EQ(fs::status(f.live_tree(v2) / "Contents/MacOS/Quorvander").permissions() & fs::perms::all,
            static_cast<fs::perms>(0755));
  // Beside the live tree only a whole previous tree may remain.
  std::set<std::string> game_entries;
  for (const auto& entry : fs::directory_iterator(f.root() / "game")) game_entries.insert(entry.path().filename());
  game_entries.erase("Quorvander.app");
  if (game_entries.erase("Quorvander.app.prev")) {
    const auto prev = InstallFixture::files_under(f.root() / "game/Quorvander.app.prev");
    EXPECT_TRUE(prev == testkit::expected_files(v1.tree_files) || prev == testkit::expected_files(v2.tree_files));
  }
  EXPECT_THAT(game_entries, ::testing::IsEmpty());
  std::set<std::string> root_entries;
  for (const auto& entry : fs::directory_iterator(f.root())) root_entries.insert(entry.path().filename());
  std::set<std::string> expected_root{"content", "game", "install.lock", "installed-manifest.json",
                                      "installed-manifest.prev.json", "installed.json", "pending-manifest.json",
                                      "pending-manifest.json.sig"};
  EXPECT_EQ(root_entries, expected_root);
  EXPECT_THAT(testkit::read_file(f.root() / "installed.json"), ::testing::HasSubstr("\"gameVersion\": \"2.0.0\""));
  EXPECT_EQ(outside_root(f), outside);

  // Healing costs no bytes that were already on disk: files both releases share are never
  // fetched, and a body cut short resumes where it stopped.
  const auto blob_of = [](const testkit::ReleaseFile& file) { return testkit::blob_path(testkit::sha256_hex(file.bytes)); };
  for (const testkit::ReleaseFile* shared : {&v2.content[1], &v2.tree_files[2]}) {
    EXPECT_EQ(f.server.count(blob_of(*shared)), 0u) << shared->path;
    EXPECT_EQ(f.server.count(blob_of(*shared) + ".zst"), 0u) << shared->path;
  }
  if (std::string(GetParam()).rfind("download", 0) == 0) {
    const auto resumed = f.server.requests_to(blob_of(v2.content[0]));
    ASSERT_EQ(resumed.size(), 1u);
    EXPECT_THAT(resumed[0].header("Range"), ::testing::MatchesRegex("bytes=[1-9][0-9]*-"));
  }
}

// During a body, between blobs, before the commit, after the assembly, between the swap's two
// renames, after them, and after the record.
INSTANTIATE_TEST_SUITE_P(Points, CrashTest,
                         ::testing::Values("download:3", "staged:1", "commit", "assembled", "swap", "swapped",
                                           "recorded"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (auto& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
