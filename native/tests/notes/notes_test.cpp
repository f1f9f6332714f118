#include <future>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "commands/dispatcher.h"
#include "notes/notes.h"
#include "log/log.h"
#include "support/fake_app.h"
#include "support/scoped_env.h"
#include "support/test_server.h"

namespace {

using nlohmann::json;

std::string release(const std::string& version, const std::string& date, const json& changes) {
  return json{{"version", version}, {"date", date}, {"changes", changes}}.dump();
}

std::string document(const std::vector<std::string>& releases, int schema = 1) {
  std::string out = "{\"schema_version\":" + std::to_string(schema) + ",\"releases\":[";
  for (std::size_t i = 0; i < releases.size(); ++i) out += (i ? "," : "") + releases[i];
  return out + "]}";
}

std::string ok_release(const std::string& version = "1.2.3") { return release(version, "2025-03-01", {"Fixed it"}); }

TEST(NotesParse, AcceptsAndKeepsDocumentOrderAndUntrimmedText) {
  std::string doc = document({release("0.10.0", "2025-02-31", {"  spaced  ", "b"}),
                              R"(["001.002.003","2024-12-01",["array form"]])"});
  // Unknown keys anywhere are skipped.
  doc.insert(1, "\"extra\":{\"x\":[1,2]},");
  auto parsed = notes::parse(doc);
  ASSERT_TRUE(parsed) << parsed.error();
  ASSERT_EQ(parsed->size(), 2u);
  EXPECT_EQ((*parsed)[0], (notes::ReleaseNote{"0.10.0", "2025-02-31", {"  spaced  ", "b"}}));
  EXPECT_EQ((*parsed)[1], (notes::ReleaseNote{"001.002.003", "2024-12-01", {"array form"}}));
  EXPECT_EQ(notes::to_json(*parsed).dump(),
            R"([{"version":"0.10.0","date":"2025-02-31","changes":["  spaced  ","b"]},)"
            R"({"version":"001.002.003","date":"2024-12-01","changes":["array form"]}])");
}

TEST(NotesParse, RejectsWithTheFirstFailingRule) {
  std::vector<std::string> many(301, ok_release());
  std::vector<std::string> fifty_one(51, "\"x\"");
  std::string change_1000(1000, 'a');
  std::string change_1001(1001, 'a');
  // 1000 code points of two bytes each is still 1000 characters.
  std::string umlauts;
  for (int i = 0; i < 1000; ++i) umlauts += "\xC3\xBC";
  struct Case {
    std::string name;
    std::string doc;
    std::string error;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"empty body", "", "not the notes format: "},
      {"schema 2", document({ok_release()}, 2), "schema_version 2 is not 1"},
      {"no releases", document({}), "0 releases, expected 1 to 300"},
      {"301 releases", document(many), "301 releases, expected 1 to 300"},
      {"two-part version", document({ok_release("1.2")}), "release \"1.2\": version is not MAJOR.MINOR.PATCH"},
      {"seven digits", document({ok_release("1.2.1234567")}), "release \"1.2.1234567\": version is not MAJOR.MINOR.PATCH"},
      {"empty part", document({ok_release("1..3")}), "release \"1..3\": version is not MAJOR.MINOR.PATCH"},
      {"sign", document({ok_release("+1.2.3")}), "release \"+1.2.3\": version is not MAJOR.MINOR.PATCH"},
      {"suffix", document({ok_release("1.2.3-beta")}), "release \"1.2.3-beta\": version is not MAJOR.MINOR.PATCH"},
      {"quote in version", document({ok_release("1\"2")}), "release \"1\\\"2\": version is not MAJOR.MINOR.PATCH"},
      {"leading zeros", document({ok_release("01.002.000003")}), ""},
      {"month 13", document({release("1.0.0", "2025-13-01", {"x"})}), "release \"1.0.0\": date \"2025-13-01\" is not YYYY-MM-DD"},
      {"month 00", document({release("1.0.0", "2025-00-01", {"x"})}), "release \"1.0.0\": date \"2025-00-01\" is not YYYY-MM-DD"},
      {"day 32", document({release("1.0.0", "2025-01-32", {"x"})}), "release \"1.0.0\": date \"2025-01-32\" is not YYYY-MM-DD"},
      {"day 00", document({release("1.0.0", "2025-01-00", {"x"})}), "release \"1.0.0\": date \"2025-01-00\" is not YYYY-MM-DD"},
      {"slashes", document({release("1.0.0", "2025/01/01", {"x"})}), "release \"1.0.0\": date \"2025/01/01\" is not YYYY-MM-DD"},
      {"one-digit month", document({release("1.0.0", "2025-1-01", {"x"})}), "release \"1.0.0\": date \"2025-1-01\" is not YYYY-MM-DD"},
      {"no changes", document({release("1.0.0", "2025-01-01", json::array())}), "release \"1.0.0\": 0 changes, expected 1 to 50"},
      {"51 changes", document({R"({"version":"1.0.0","date":"2025-01-01","changes":[)" +
                               [&] { std::string s; for (int i = 0; i < 51; ++i) s += (i ? ",\"x\"" : "\"x\""); return s; }() + "]}"}),
       "release \"1.0.0\": 51 changes, expected 1 to 50"},
      {"1000 characters", document({release("1.0.0", "2025-01-01", {change_1000})}), ""},
      {"1000 two-byte characters", document({release("1.0.0", "2025-01-01", {umlauts})}), ""},
      {"1001 characters", document({release("1.0.0", "2025-01-01", {change_1001})}),
       "release \"1.0.0\": a change is empty or longer than 1000 characters"},
      {"blank change", document({release("1.0.0", "2025-01-01", {"ok", " \t\u3000"})}),
       "release \"1.0.0\": a change is empty or longer than 1000 characters"},
      {"first bad release named", document({ok_release("1.0.0"), ok_release("2.0"), ok_release("3.0")}),
       "release \"2.0\": version is not MAJOR.MINOR.PATCH"},
      {"missing date", R"({"schema_version":1,"releases":[{"version":"1.0.0","changes":["x"]}]})",
       "not the notes format: missing field `date`"},
      {"duplicate key", R"({"schema_version":1,"schema_version":1,"releases":[]})",
       "not the notes format: duplicate field `schema_version`"},
      {"trailing value", document({ok_release()}) + " {}", "not the notes format: trailing characters"},
      {"trailing white space", document({ok_release()}) + " \n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = notes::parse(c.doc);
    if (c.error.empty()) {
      EXPECT_TRUE(parsed) << parsed.error();
    } else {
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error().substr(0, c.error.size()), c.error) << parsed.error();
    }
  }
}

TEST(NotesParse, ReaderErrorsNameTheRecordsAndThePlace) {
  auto wrong_record = notes::parse(R"({"schema_version":1,"releases":[5]})");
  ASSERT_FALSE(wrong_record);
  EXPECT_NE(wrong_record.error().find("struct ReleaseNote"), std::string::npos) << wrong_record.error();
  EXPECT_NE(wrong_record.error().find(" at line 1 column "), std::string::npos) << wrong_record.error();
  auto wrong_document = notes::parse("[]");
  ASSERT_FALSE(wrong_document);
  EXPECT_NE(wrong_document.error().find("struct Document"), std::string::npos) << wrong_document.error();
}

TEST(NotesParse, SizeCapIsExact) {
  std::string doc = document({ok_release()});
  std::string exact = doc + std::string(notes::kMaxDocumentBytes - doc.size(), ' ');
  ASSERT_EQ(exact.size(), notes::kMaxDocumentBytes);
  EXPECT_TRUE(notes::parse(exact));
  auto over = notes::parse(exact + " ");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "larger than 262144 bytes");
}

// The command through the dispatcher, against a CDN on loopback.
class PatchNotesCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("QUOR_RELEASE_BASE", server.url("/cdn//"));
    env.set("QUOR_RELEASE_CHANNEL", std::nullopt);
    logging::set_observer([this](logging::Level level, std::string_view target, std::string_view message) {
      if (target == "app_lib::notes")
        lines.push_back(std::string(logging::level_name(level)) + " " + std::string(message));
    });
  }
  void TearDown() override { logging::set_observer({}); }

  std::pair<bool, std::string> run() {
    testkit::FakeApp app;
    commands::Dispatcher dispatcher(app, lib::make_cancel_flag(), {});
    std::promise<std::pair<bool, std::string>> answer;
    dispatcher.handle("patch_notes", json::object(), [&](bool ok, std::string j) { answer.set_value({ok, j}); });
    return answer.get_future().get();
  }

  static constexpr const char* kPath = "/cdn/rel/alpha/macos/notes.json";
  testkit::TestServer server;
  testkit::ScopedEnv env;
  std::vector<std::string> lines;
};

TEST_F(PatchNotesCommand, AnswersTheReleases) {
  server.put(kPath, document({ok_release()}));
  auto [ok, answer] = run();
  EXPECT_TRUE(ok);
  EXPECT_EQ(answer, R"([{"version":"1.2.3","date":"2025-03-01","changes":["Fixed it"]}])");
  EXPECT_TRUE(lines.empty());
}

TEST_F(PatchNotesCommand, MissingDocumentIsNullWithAnInfoLine) {
  auto [ok, answer] = run();
  EXPECT_TRUE(ok);
  EXPECT_EQ(answer, "null");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("INFO patch notes: none to show (")) << lines[0];
  EXPECT_NE(lines[0].find("404"), std::string::npos) << lines[0];
}

TEST_F(PatchNotesCommand, RedirectIsNoDocumentAndItsStatusIsNamed) {
  const struct {
    int status;
    const char* named;
  } cases[] = {{302, "302 Found"}, {301, "301 Moved Permanently"}, {307, "307 Temporary Redirect"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    lines.clear();
    // The body is a valid document: only the status says it is not the notes.
    server.set_fault(kPath, {.status = c.status, .status_body = document({ok_release()}),
                             .location = server.url("/elsewhere/notes.json")});
    auto [ok, answer] = run();
    EXPECT_TRUE(ok);
    EXPECT_EQ(answer, "null");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], fmt::format("INFO patch notes: none to show (the release service answered {} (redirects are "
                                    "not followed))",
                                    c.named));
  }
}

TEST_F(PatchNotesCommand, UnusableDocumentIsNullWithAWarnLineNamingTheUrl) {
  server.put(kPath, document({ok_release()}, 2));
  auto [ok, answer] = run();
  EXPECT_EQ(answer, "null");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "WARN patch notes at " + server.url(kPath) +
                          " are not usable, so the panel stays hidden: schema_version 2 is not 1");
}

TEST_F(PatchNotesCommand, StopsReadingJustPastTheCap) {
  // A large body trickled in small pieces: reading must stop long before its end.
  server.put(kPath, std::string(4 * notes::kMaxDocumentBytes, ' '));
  server.set_fault(kPath, {.trickle_bytes = 16 * 1024, .trickle_every = std::chrono::milliseconds(5)});
  auto body = notes::fetch(server.url(kPath));
  ASSERT_TRUE(body) << body.error();
  EXPECT_GT(body->size(), notes::kMaxDocumentBytes);
  EXPECT_LE(body->size(), notes::kMaxDocumentBytes + 16 * 1024);
  auto [ok, answer] = run();
  EXPECT_EQ(answer, "null");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("larger than 262144 bytes"), std::string::npos) << lines[0];
}

}  // namespace
