// The game and report commands driven through the real quor-invoke binary.
#include <signal.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/installed_state.h"
#include "support/file_tree.h"
#include "support/invoke.h"
#include "support/recording_opener.h"
#include "support/scoped_env.h"
#include "support/scratch_dir.h"
#include "support/test_server.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a scratch folder that holds both the home and the install root, a local server
// in place of the service API, and a recorder for whatever gets opened. The child process learns
// of them through the environment, so SetUp has to run before any command does.
class GameReportInvoke : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set_home((scratch / "home").string());
    env.set("QUOR_INSTALL_ROOT", root().string());
    env.set("QUOR_AUTH_BASE", server.url());
    // A value inherited from the surrounding shell would suppress the window line that
    // LaunchAndWatchRecordsAGameThatLives expects, so the variable starts out unset.
    env.set("QUOR_HEADLESS_NO_WINDOW", std::nullopt);
  }
  fs::path root() const { return scratch / "Quorvander"; }
  fs::path exe() const { return root() / "game/Quorvander.app/Contents/MacOS/Quorvander"; }

  // Only a negative status, meaning that the process did not run, fails here. A rejected command
  // still returns normally, so each test has to judge the output itself.
  testkit::Invoked invoke(const std::string& name, const std::string& args = "{}") {
    testkit::Invoked run = testkit::invoke(name, args);
    EXPECT_GE(run.status, 0) << name << " did not run";
    return run;
  }

  testkit::ScratchDir scratch;
  testkit::ScopedEnv env;
  testkit::TestServer server;
  testkit::RecordingOpener opener;
};

TEST_F(GameReportInvoke, QuickCommandsAnswerThroughTheRealDispatcher) {
  testkit::put_file(root() / "installed.json", R"({"gameVersion":"3.1.0","buildNumber":77})");
  // get_status answers "ready" only when the record and the program file are both present; without
  // this script it would answer "install" with a detail text.
  testkit::put_script(exe(), "exit 0");
  const std::string r = root().string();
  const std::string logs = (scratch / "home/.local/state/com.quorvander.launcher").string();
  struct Case {
    std::string name, args, out;
  };
  const Case cases[] = {
      {"get_status", "{}",
       R"({"state":"ready","installedVersion":"3.1.0","targetVersion":null,"progress":null,"detail":null})"},
      {"installed_build", "{}", R"({"version":"3.1.0","buildNumber":77,"commit":null})"},
      {"install_paths", "{}",
       fmt::format(R"({{"contentRoot":"{0}/content","gameRoot":"{0}/game","installRoot":"{0}"}})", r)},
      {"channel_label", "{}", "null"},
      {"launcher_version", "{}", "\"0.7.1\""},
      {"open_wiki", R"({"lang":"tr"})", "null"},
      {"open_log_dir", "{}", nlohmann::json(logs).dump()},
  };
  // The output is compared as raw text, so key order, spacing and the closing newline all count.
  for (const Case& c : cases) EXPECT_EQ(invoke(c.name, c.args).out, c.out + "\n") << c.name;
  EXPECT_TRUE(fs::is_directory(logs));
  EXPECT_EQ(opener.wait_for_calls(2).size(), 2u) << "the wiki and the log folder were opened";
}

TEST_F(GameReportInvoke, ReportCommandsSaveAndSend) {
  server.set_fault("/support/launcher-reports", {.status = 201, .status_body = R"({"ticketCode":"QV-42"})"});
  testkit::Invoked collected = invoke("collect_report", R"({"note":"from quor-invoke"})");
  // The answer is a JSON string, so it is parsed to strip the quotes and escapes before it is used
  // as a path.
  const fs::path saved = nlohmann::json::parse(collected.out).get<std::string>();
  EXPECT_NE(testkit::read_file(saved).find("\nfrom quor-invoke\n"), std::string::npos);

  testkit::Invoked sent = invoke("send_report", R"({"note":"sent","replyEmail":null})");
  auto answer = nlohmann::json::parse(sent.out);
  EXPECT_EQ(answer["ticketCode"], "QV-42");
  EXPECT_TRUE(answer["error"].is_null());
  // Index 0 also shows that collect_report posted nothing, as its note would otherwise come first.
  // With no request at all, at() throws and the test fails.
  EXPECT_EQ(nlohmann::json::parse(server.requests_to("/support/launcher-reports").at(0).body)["note"], "sent");
}

TEST_F(GameReportInvoke, LaunchAndWatchRecordsAGameThatLives) {
  // The script is still running when the watch ends, which is what gets 3.1.0 recorded as the last
  // good version.
  testkit::put_script(exe(), "sleep 60");
  testkit::put_file(root() / "installed.json", R"({"gameVersion":"3.1.0"})");
  testkit::Invoked run = invoke("launch_and_watch", R"({"args":[]})");
  auto answer = nlohmann::json::parse(run.out);
  EXPECT_TRUE(answer["watched"]);
  EXPECT_TRUE(answer["rolledBackTo"].is_null());
  EXPECT_TRUE(answer["detail"].is_null());
  EXPECT_EQ(run.err, "{\"window\":\"main\",\"op\":\"minimize\"}\n");
  EXPECT_EQ(config::last_good_version(root()), "3.1.0");
  // The game outlives quor-invoke, so the test ends it by the id from the answer instead of
  // leaving it asleep.
  kill(answer["pid"].get<pid_t>(), SIGKILL);
}

TEST_F(GameReportInvoke, LaunchAndWatchWithoutAWindow) {
  env.set("QUOR_HEADLESS_NO_WINDOW", "1");
  // A game that exits at once still gives a watched answer; the failure shows only in the detail
  // text.
  testkit::put_script(exe(), "exit 1");
  testkit::put_file(root() / "installed.json", R"({"gameVersion":"3.1.0"})");
  testkit::Invoked run = invoke("launch_and_watch", R"({"args":[]})");
  auto answer = nlohmann::json::parse(run.out);
  EXPECT_TRUE(answer["watched"]);
  EXPECT_EQ(answer["detail"], "The game closed immediately after starting. REPAIR will re-check every file.");
  EXPECT_EQ(run.err, "") << "no window, no window operation";
}

}  // namespace
