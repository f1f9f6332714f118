#include <openssl/evp.h>
#include <zstd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "report/upload.h"
#include "support/fake_app.h"
#include "support/file_tree.h"
#include "support/log_recorder.h"
#include "support/recording_opener.h"
#include "support/scoped_env.h"
#include "support/scratch_dir.h"
#include "support/test_server.h"

namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::vector<std::string>>;
using logging::Level;

constexpr const char* kPath = "/support/launcher-reports";

std::string unpack_bundle(const std::string& base64) {
  std::string frame(base64.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(frame.data()),
                          reinterpret_cast<const unsigned char*>(base64.data()), static_cast<int>(base64.size()));
  frame.resize(static_cast<std::size_t>(n) - (base64.ends_with("==") ? 2 : base64.ends_with("=") ? 1 : 0));
  std::string text(ZSTD_getFrameContentSize(frame.data(), frame.size()), '\0');
  text.resize(ZSTD_decompress(text.data(), text.size(), frame.data(), frame.size()));
  return text;
}

class SendReport : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("QUOR_INSTALL_ROOT", root().string());
    env.set("QUOR_AUTH_BASE", server.url());
    env.set_home((scratch / "home").string());
    app.log_dir = scratch / "home/.local/state/com.quorvander.launcher";
  }
  fs::path root() const { return scratch / "Quorvander"; }
  void answer(int status, std::string body) { server.set_fault(kPath, {.status = status, .status_body = std::move(body)}); }

  testkit::ScratchDir scratch;
  testkit::ScopedEnv env;
  testkit::TestServer server;
  testkit::FakeApp app;
  testkit::RecordingOpener opener;
};

TEST_F(SendReport, SavesThenUploadsTheSameTextAndKeepsTheTicket) {
  answer(201, R"({"ticketCode":"QV-7F3K"})");
  testkit::put_file(root() / "installed.json", R"({"gameVersion":"1.4.2"})");
  auto sent = report::send(app, "  the note  ", std::string(" me@example.org "));
  ASSERT_TRUE(sent.has_value()) << sent.error();
  EXPECT_EQ(sent->ticket_code, "QV-7F3K");
  EXPECT_EQ(sent->error, std::nullopt);
  ASSERT_TRUE(sent->path.starts_with((root() / "reports/quorvander-report-").string())) << sent->path;

  auto seen = server.requests_to(kPath);
  ASSERT_EQ(seen.size(), 1u);
  auto body = nlohmann::json::parse(seen[0].body);
  EXPECT_EQ(unpack_bundle(body["bundle"]), testkit::read_file(sent->path));
  EXPECT_EQ(body["gameVersion"], "1.4.2");
  EXPECT_EQ(body["installId"], testkit::read_file(root() / "install-id"));
  EXPECT_EQ(body["note"], "the note");
  EXPECT_EQ(body["replyEmail"], "me@example.org");
  EXPECT_NE(testkit::read_file(sent->path).find("\nthe note\n"), std::string::npos);
  EXPECT_TRUE(opener.wait_for_calls(1, std::chrono::seconds(1)).empty()) << "a ticket shows no file";
}

TEST_F(SendReport, TheNoteIsThePlayersOwnInTheFileAndInTheField) {
  answer(201, R"({"ticketCode":"QV-1"})");
  const std::string note = "my old password=hunter2 failed\nBearer abcdefghijk, token: eyJa.b.c";
  auto sent = report::send(app, "  " + note + "\n", std::nullopt);
  ASSERT_TRUE(sent.has_value()) << sent.error();
  auto seen = server.requests_to(kPath);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(seen[0].body)["note"], note);
  EXPECT_NE(testkit::read_file(sent->path).find("=====\n" + note + "\n\n\n"), std::string::npos);
}

TEST_F(SendReport, FailedUploadsBecomeErrorCodesAndShowTheFile) {
  struct Case {
    const char* why;
    int status;  // 0: the service is unreachable
    std::string answer, error;
  };
  const Case cases[] = {
      {"html on success", 200, "<html>ok</html>", "BAD_RESPONSE"},
      {"rate limited", 429, R"({"error":"RATE_LIMITED"})", "RATE_LIMITED"},
      {"unavailable", 503, "<html>down</html>", "HTTP_503"},
      {"unreachable", 0, "", "NO_CONNECTION"},
  };
  std::size_t revealed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::optional<testkit::TestServer> gone;
    if (c.status == 0) {
      gone.emplace();
      env.set("QUOR_AUTH_BASE", gone->url());
      gone.reset();
    } else {
      env.set("QUOR_AUTH_BASE", server.url());
      answer(c.status, c.answer);
    }
    auto sent = report::send(app, "", std::nullopt);
    ASSERT_TRUE(sent.has_value()) << sent.error();
    EXPECT_EQ(sent->ticket_code, std::nullopt);
    EXPECT_EQ(sent->error, c.error);
    auto calls = opener.wait_for_calls(++revealed);
    ASSERT_EQ(calls.size(), revealed);
    EXPECT_EQ(calls.back(), (std::vector<std::string>{fs::path(sent->path).parent_path().string()}));
  }
}

TEST_F(SendReport, BodyWithoutOptionalKeysAndATrailingSlashBase) {
  answer(201, R"({"ticketCode":"T"})");
  env.set("QUOR_AUTH_BASE", server.url("//"));
  auto sent = report::send(app, " \n ", std::string("   "));
  ASSERT_TRUE(sent.has_value()) << sent.error();
  EXPECT_EQ(sent->ticket_code, "T") << "posted to a single '/' before support";
  auto body = nlohmann::json::parse(server.requests_to(kPath).at(0).body);
  EXPECT_FALSE(body.contains("gameVersion"));
  EXPECT_FALSE(body.contains("note"));
  EXPECT_FALSE(body.contains("replyEmail"));
  EXPECT_NE(testkit::read_file(sent->path).find("\n<none given>\n"), std::string::npos);
}

TEST_F(SendReport, ReportErrorsFailTheCommandAndNothingIsSent) {
  testkit::put_file(scratch / "file", "x");
  env.set("QUOR_INSTALL_ROOT", (scratch / "file").string());
  auto sent = report::send(app, "", std::nullopt);
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error(),
            fmt::format("could not create {}/file/reports: Not a directory (os error 20)", scratch.path().string()));
  EXPECT_EQ(server.count(kPath), 0u);
}

TEST_F(SendReport, JsonFormKeepsAllThreeKeys) {
  EXPECT_EQ(report::to_json({"/r/x.txt", "QV-1", std::nullopt}).dump(),
            R"({"path":"/r/x.txt","ticketCode":"QV-1","error":null})");
  EXPECT_EQ(report::to_json({"/r/x.txt", std::nullopt, "HTTP_503"}).dump(),
            R"({"path":"/r/x.txt","ticketCode":null,"error":"HTTP_503"})");
}

}  // namespace
