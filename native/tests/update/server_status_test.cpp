/*
 * Checks how update::server_status turns the answer of a version endpoint into a ServerStatus.
 * Each test that makes a request points QUOR_AUTH_BASE at a test server or a bad address, calls
 * the function and compares the result. A value-initialised ServerStatus stands for unreachable,
 * the common result of refused connections, bad statuses, unparsable bodies and timeouts.
 */
#include <gtest/gtest.h>

#include "support/scoped_env.h"
#include "support/test_server.h"
#include "update/server_status.h"

namespace {

TEST(ServerStatus, ReadsOnlyWhatTheDocumentSays) {
  struct Case {
    std::string name;
    int status;
    std::string body;
    update::ServerStatus expected;
  };
  const update::ServerStatus unreachable{};
  // A 200 with valid JSON counts as reachable whatever its shape, and members of the wrong type
  // are ignored: "true" or 1 leaves maintenance false. An empty message is kept as "", distinct
  // from an absent one.
  const std::vector<Case> cases = {
      {"up", 200, R"({"version":"1.4.0","maintenance":false})", {true, false, std::nullopt}},
      {"maintenance with message", 200, R"({"maintenance":true,"maintenanceMessage":"Back at 18:00"})",
       {true, true, "Back at 18:00"}},
      {"message without maintenance", 200, R"({"maintenance":false,"maintenanceMessage":"Soon"})", {true, false, "Soon"}},
      {"empty message", 200, R"({"maintenance":true,"maintenanceMessage":""})", {true, true, ""}},
      {"string true", 200, R"({"maintenance":"true"})", {true, false, std::nullopt}},
      {"number 1", 200, R"({"maintenance":1})", {true, false, std::nullopt}},
      {"number message", 200, R"({"maintenance":true,"maintenanceMessage":5})", {true, true, std::nullopt}},
      {"null message", 200, R"({"maintenanceMessage":null})", {true, false, std::nullopt}},
      {"array", 200, R"([true])", {true, false, std::nullopt}},
      {"number", 200, "1", {true, false, std::nullopt}},
      {"string", 200, R"("maintenance")", {true, false, std::nullopt}},
      {"white space around", 200, " \n{\"maintenance\":true}\n ", {true, true, std::nullopt}},
      {"trailing garbage", 200, R"({"maintenance":true} x)", unreachable},
      {"503 with JSON", 503, R"({"maintenance":true})", unreachable},
      {"404", 404, "{}", unreachable},
      {"empty 200", 200, "", unreachable},
      {"HTML 200", 200, "<html><body>hello</body></html>", unreachable},
  };
  testkit::TestServer server;
  testkit::ScopedEnv env;
  env.set("QUOR_AUTH_BASE", server.url("/api"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.put("/api/version", c.body);
    // Faults persist between cases, so without this the 404 would also answer the "empty 200"
    // case.
    server.clear_faults();
    if (c.status != 200) server.set_fault("/api/version", {.status = c.status, .status_body = c.body});
    EXPECT_EQ(update::server_status(), c.expected);
  }
}

TEST(ServerStatus, RedirectsAndBodiesPastTheCapAreUnreachable) {
  const std::string document = R"({"maintenance":true,"maintenanceMessage":"Back at 18:00"})";
  // Trailing spaces keep the JSON valid, so the size alone decides the outcome. `size` must not be
  // below the document's length, or the unsigned subtraction wraps.
  const auto padded = [&](std::size_t size) { return document + std::string(size - document.size(), ' '); };
  struct Case {
    std::string name;
    std::string body;
    testkit::Fault fault;
    update::ServerStatus expected;
  };
  const update::ServerStatus up{true, true, "Back at 18:00"};
  const std::vector<Case> cases = {
      {"302 with the document", "", {.status = 302, .status_body = document, .location = "http://127.0.0.1:1/"}, {}},
      {"307 with the document", "", {.status = 307, .status_body = document}, {}},
      {"exactly the cap", padded(update::kMaxStatusBytes), {}, up},
      {"one byte past the cap", padded(update::kMaxStatusBytes + 1), {}, {}},
  };
  testkit::TestServer server;
  testkit::ScopedEnv env;
  env.set("QUOR_AUTH_BASE", server.url());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.put("/version", c.body);
    server.clear_faults();
    server.set_fault("/version", c.fault);
    EXPECT_EQ(update::server_status(), c.expected);
  }
}

TEST(ServerStatus, BaseEndingInSlashesGetsOneSlashBeforeVersion) {
  testkit::TestServer server;
  testkit::ScopedEnv env;
  // Both trailing slashes must go before "/version" is added, giving /api/version and not
  // /api///version.
  env.set("QUOR_AUTH_BASE", server.url("/api//"));
  server.put("/api/version", "{}");
  EXPECT_TRUE(update::server_status().reachable);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].path, "/api/version");
}

TEST(ServerStatus, UnreachableWhenNothingListensOrTheUrlIsBad) {
  testkit::ScopedEnv env;
  // A closed port, an unparsable address and a scheme other than HTTP must all end in the same
  // plain result.
  for (const char* base : {"http://127.0.0.1:1", "not a url", "file:///etc"}) {
    env.set("QUOR_AUTH_BASE", base);
    EXPECT_EQ(update::server_status(), update::ServerStatus{}) << base;
  }
}

TEST(ServerStatus, JsonAnswerKeepsKeyOrderAndNulls) {
  // Comparing the dumped text fixes the key order, and shows that a missing message becomes null
  // and is not left out.
  EXPECT_EQ(update::to_json({true, false, std::nullopt}).dump(), R"({"reachable":true,"maintenance":false,"message":null})");
  EXPECT_EQ(update::to_json({true, true, "x"}).dump(), R"({"reachable":true,"maintenance":true,"message":"x"})");
}

}  // namespace

namespace {

TEST(ServerStatus, ServiceThatNeverAnswersIsUnreachableAfterTenSeconds) {
  testkit::TestServer server;
  testkit::ScopedEnv env;
  env.set("QUOR_AUTH_BASE", server.url());
  server.put("/version", "{}");
  server.set_fault("/version", {.head_delay = std::chrono::seconds(13)});
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(update::server_status(), update::ServerStatus{});
  auto waited = std::chrono::steady_clock::now() - start;
  // The lower bound shows that the call waited for its limit and did not fail early. The upper
  // bound lies below the 13 second delay, so a call that sat through to the answer fails too.
  EXPECT_GE(waited, std::chrono::milliseconds(9500));
  EXPECT_LT(waited, std::chrono::milliseconds(12500));
}

}  // namespace
