#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "report/upload.h"
#include "support/log_recorder.h"
#include "support/test_server.h"

namespace {

using logging::Level;

constexpr const char* kPath = "/support/launcher-reports";

TEST(PostReport, ReadsTheServiceAnswer) {
  struct Case {
    const char* why;
    int status;
    std::string answer;
    std::string outcome;  // the ticket code, or the error code after "!"
    std::string warning;  // empty: nothing logged
  };
  const Case cases[] = {
      {"created with a ticket", 201, R"({"ticketCode":"QV-7F3K"})", "QV-7F3K", ""},
      {"ok with HTML", 200, "<html>thanks</html>", "!BAD_RESPONSE", ""},
      {"ok with a number ticket", 200, R"({"ticketCode":5512})", "!BAD_RESPONSE", ""},
      {"ok with an array", 200, R"(["QV-1"])", "!BAD_RESPONSE", ""},
      {"rate limited", 429, R"({"error":"RATE_LIMITED","retryAfter":60})", "!RATE_LIMITED",
       R"(report upload refused: 429 Too Many Requests {"error":"RATE_LIMITED","retryAfter":60})"},
      {"unavailable with HTML", 503, "<html>down</html>", "!HTTP_503",
       "report upload refused: 503 Service Unavailable null"},
      {"error that is not a string", 400, R"({"error":7})", "!HTTP_400",
       R"(report upload refused: 400 Bad Request {"error":7})"},
      {"status without a standard phrase", 599, "", "!HTTP_599",
       "report upload refused: 599 <unknown status code> null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    testkit::TestServer server;
    server.set_fault(kPath, {.status = c.status, .status_body = c.answer});
    testkit::LogRecorder log;
    auto outcome = report::post_report(server.url(kPath), "{\"bundle\":\"x\"}");
    EXPECT_EQ(outcome ? *outcome : "!" + outcome.error(), c.outcome);
    auto warnings = log.messages("app_lib::report", Level::Warn);
    EXPECT_EQ(warnings, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
  }
}

TEST(PostReport, PostsTheBodyAsJsonWithTheUserAgent) {
  testkit::TestServer server;
  server.set_fault(kPath, {.status = 201, .status_body = R"({"ticketCode":"T"})"});
  ASSERT_TRUE(report::post_report(server.url(kPath), "{\"a\":1}").has_value());
  auto seen = server.requests_to(kPath);
  ASSERT_EQ(seen.size(), 1u) << "sent once, never retried";
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, "{\"a\":1}");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].header("User-Agent"), "QuorvanderLauncher/0.7.1");
  EXPECT_EQ(seen[0].header("Authorization"), "") << "no credentials";
}

TEST(PostReport, AnEndlessAnswerIsCutAtItsCapAndReadsAsNoTicket) {
  testkit::TestServer server;
  server.set_fault(kPath, {.endless = true});
  const auto started = std::chrono::steady_clock::now();
  auto outcome = report::post_report(server.url(kPath), "{}");
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), "BAD_RESPONSE");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10))
      << "stops at the cap instead of reading until the 30-second time-out";
}

TEST(PostReport, NoResponseIsNoConnection) {
  std::string url;
  {
    testkit::TestServer gone;
    url = gone.url(kPath);
  }
  testkit::LogRecorder log;
  auto outcome = report::post_report(url, "{}");
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), "NO_CONNECTION");
  auto warnings = log.messages("app_lib::report", Level::Warn);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("report upload to " + url + " failed: ")) << warnings[0];
}

}  // namespace
