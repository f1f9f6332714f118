// The update check and the release notes through the real quor-invoke against nginx serving a
// published release: what the player's first start-up sees.
#include <gtest/gtest.h>

#include "config/installed_state.h"
#include "support/invoke.h"
#include "support/nginx.h"
#include "support/release_builder.h"
#include "support/scoped_env.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// Takes one install root through three states: empty, holding the whole release, then holding it
// with one damaged file. Each stage builds on what the one before left on disk, so the order
// matters.
TEST(CheckAgainstNginx, InstallThenReadyThenUpdateReadyAndTheNotes) {
  testkit::ScratchDir scratch;
  const fs::path cdn = scratch / "cdn";
  const fs::path root = scratch / "root";
  testkit::SigningKey key = testkit::SigningKey::generate();
  testkit::ReleaseSpec spec;
  spec.game_version = "1.4.0";
  spec.tree_root = "Quorvander.app";
  spec.tree_files = {{"Contents/MacOS/Quorvander", "#!/bin/sh\nsleep 30\n", 0755, true}};
  spec.content = {{"data/levels.pak", std::string(200'000, 'L'), 0644, true},
                  {"data/readme.txt", "Welcome to Quorvander", 0644, false}};
  auto release = testkit::publish_release(cdn, spec, key);
  fs::create_directories(cdn / "rel/alpha/macos");
  testkit::write_file(cdn / "rel/alpha/macos/notes.json",
                      R"({"schema_version":1,"releases":[{"version":"1.4.0","date":"2025-03-01","changes":["Faster loading"]}]})");

  // The server comes up before the environment is set, because the release base is taken from its
  // URL.
  testkit::Nginx nginx(cdn);
  ASSERT_TRUE(nginx.running()) << "nginx did not start";
  testkit::ScopedEnv env;
  env.set("QUOR_RELEASE_BASE", nginx.url("/"));
  // Cleared so that a channel set in the caller's own environment cannot lead away from rel/alpha,
  // where the notes lie.
  env.set("QUOR_RELEASE_CHANNEL", std::nullopt);
  env.set("QUOR_RELEASE_PUBKEY", key.public_key_base64());
  env.set("QUOR_INSTALL_ROOT", root.string());
  env.set_home((scratch / "home").string());

  auto first = testkit::invoke("check_for_update");
  ASSERT_EQ(first.status, 0) << first.answer;
  auto answer = nlohmann::json::parse(first.answer);
  EXPECT_EQ(answer["state"], "install");
  EXPECT_EQ(answer["installedVersion"], nullptr);
  // Two content files and one tree file.
  EXPECT_EQ(answer["fileCount"], 3);
  // The check keeps the manifest byte for byte as published, so a later run can verify its
  // signature again.
  EXPECT_EQ(testkit::read_file(root / "pending-manifest.json"), release.document);

  auto notes = testkit::invoke("patch_notes");
  ASSERT_EQ(notes.status, 0);
  // The answer is the bare releases array, without the schema_version wrapper around it.
  EXPECT_EQ(notes.answer, R"([{"version":"1.4.0","date":"2025-03-01","changes":["Faster loading"]}])");

  // The release is laid down by hand instead of through install_update: content files under
  // content/, tree files under game/ and the tree's root name.
  for (const auto& file : spec.content) {
    fs::create_directories((root / "content" / file.path).parent_path());
    testkit::write_file(root / "content" / file.path, file.bytes);
  }
  for (const auto& file : spec.tree_files) {
    fs::create_directories((root / "game" / spec.tree_root / file.path).parent_path());
    testkit::write_file(root / "game" / spec.tree_root / file.path, file.bytes);
  }
  // Files alone do not make an installed release; this record is what names the version, which was
  // null in the first answer.
  ASSERT_TRUE(config::write_installed(root, release.manifest));
  auto ready = testkit::invoke("check_for_update");
  ASSERT_EQ(ready.status, 0) << ready.answer;
  // Compared as text, so the order of the keys is checked as well as their values.
  EXPECT_EQ(ready.answer, R"({"state":"ready","installedVersion":"1.4.0","targetVersion":"1.4.0",)"
                          R"("downloadBytes":0,"fileCount":0,"detail":"Quorvander 1.4.0 is up to date."})");

  // The new text has the same 21 bytes in length as the original, so a comparison of sizes alone
  // would miss the damage.
  testkit::write_file(root / "content/data/readme.txt", "Welcome to Quorvandr!");
  auto damaged = testkit::invoke("check_for_update");
  ASSERT_EQ(damaged.status, 0) << damaged.answer;
  answer = nlohmann::json::parse(damaged.answer);
  EXPECT_EQ(answer["state"], "updateReady");
  EXPECT_EQ(answer["fileCount"], 1);
  // The version is the one already installed, yet the state is updateReady: one file of 21 bytes
  // has to be fetched again.
  EXPECT_EQ(answer["detail"], "1.4.0 \u00b7 1 files \u00b7 21 B");
}

}  // namespace
