// The two commands end to end: the real quor-invoke binary against a local HTTPS server.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fixtures.h"
#include "support/invoke.h"
#include "support/launcher_feed.h"
#include "support/scoped_env.h"
#include "support/tls_server.h"

namespace {

namespace fs = std::filesystem;
using selfupdate_test::Entry;

// Serves one signed archive and the feed that announces it, with an old launcher on disk as the
// bundle. Tests differ in the command they run and the public key they pass to invoke().
class QuorInvokeLauncherUpdate : public ::testing::Test {
 protected:
  testkit::TlsServer server;
  selfupdate_test::MinisignKey key;
  selfupdate_test::TempDir dir;
  fs::path bundle = dir.path() / "quorvander-launcher";

  void SetUp() override {
    selfupdate_test::write_file(bundle / "quorvander-launcher", "old launcher");
    const std::string archive =
        selfupdate_test::tar_gz({{Entry::File, "quorvander-launcher/quorvander-launcher", "new launcher", 0755}});
    server.serve("/archive.tar.gz", {200, archive});
    // The signature covers the exact bytes served as the archive, so both must come from the same
    // `archive` string.
    server.serve(testkit::launcher_endpoint_path(),
                 {200,
                  nlohmann::json({{"version", "v0.8.0"},
                                  {"notes", "faster"},
                                  {"pub_date", "2026-01-02T03:04:05Z"},
                                  {"platforms",
                                   {{testkit::launcher_platform_key(),
                                     {{"url", server.url("/archive.tar.gz")}, {"signature", key.sign(archive)}}}}}})
                      .dump(),
                  "application/json"});
  }

  testkit::Invoked invoke(const std::string& command, const std::string& pubkey) {
    testkit::ScopedEnv env;
    // The placeholders have to be filled in by the launcher; the server has the feed only at the
    // finished path from launcher_endpoint_path().
    env.set("QUOR_TEST_UPDATER_ENDPOINT", server.url("/launcher/{{target}}/{{arch}}/latest.json"));
    env.set("QUOR_TEST_UPDATER_PUBKEY", pubkey);
    env.set("QUOR_TEST_UPDATER_CA", server.ca_file().string());
    env.set("QUOR_TEST_UPDATER_BUNDLE", bundle.string());
    return testkit::invoke(command);
  }
};

TEST_F(QuorInvokeLauncherUpdate, CheckAnswersTheNewerVersion) {
  auto run = invoke("check_launcher_update", key.pubkey_setting());
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_FALSE(run.out.empty());
  // The feed says `v0.8.0`, the answer drops the `v`. The inner quotes are there because answers
  // are JSON.
  EXPECT_EQ(run.answer, "\"0.8.0\"");
  EXPECT_EQ(selfupdate_test::read_file(bundle / "quorvander-launcher"), "old launcher");
}

TEST_F(QuorInvokeLauncherUpdate, ApplyReplacesTheBundleAndRestartsWithoutAnswering) {
  auto run = invoke("apply_launcher_update", key.pubkey_setting());
  EXPECT_EQ(run.status, 0) << run.err;
  // ordered_json keeps `restart` before `program`; plain json would sort the keys and the dumped
  // text would not be found in the output.
  const nlohmann::ordered_json restart = {{"restart", true}, {"program", (bundle / "quorvander-launcher").string()}};
  EXPECT_NE(run.err.find(restart.dump()), std::string::npos) << run.err;
  ASSERT_FALSE(run.out.empty());
  // The last line, where an answer would stand, is the log line before the restart.
  EXPECT_TRUE(run.answer.ends_with("[app_lib][INFO] launcher update applied; restarting")) << run.answer;
  EXPECT_EQ(selfupdate_test::read_file(bundle / "quorvander-launcher"), "new launcher");
}

TEST_F(QuorInvokeLauncherUpdate, ApplyWithAnotherKeyRejectsAndKeepsTheBundle) {
  // The archive stays signed by `key`, so this is a sound signature from the wrong signer.
  selfupdate_test::MinisignKey other;
  auto run = invoke("apply_launcher_update", other.pubkey_setting());
  EXPECT_EQ(run.status, 1);
  ASSERT_FALSE(run.out.empty());
  // A rejection is a JSON string too, so it is parsed before its text is compared.
  std::string rejection = nlohmann::json::parse(run.answer).get<std::string>();
  EXPECT_TRUE(rejection.starts_with("launcher update failed: signature was made with key")) << rejection;
  // A refused update must neither ask for a restart nor touch the installed program.
  EXPECT_EQ(run.err.find("restart"), std::string::npos);
  EXPECT_EQ(selfupdate_test::read_file(bundle / "quorvander-launcher"), "old launcher");
}

}  // namespace
