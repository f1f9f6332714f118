/*
 * Runs the short commands through a dispatcher inside the test process and compares each answer's
 * exact JSON text. The fixture's call() turns the callback reply into a plain return value, so a
 * test reads as a list of requests and answers. Commands see the machine through environment
 * variables and the fake app, and both are read anew on each call, which lets a test change them
 * between two calls. The last test differs: it starts the real quor-invoke binary as another user,
 * since the lack of a home folder cannot be staged within this process.
 */
#include <signal.h>
#include <unistd.h>

#include <future>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "commands/dispatcher.h"
#include "platform/process_query.h"
#include "support/fake_app.h"
#include "support/file_tree.h"
#include "support/recording_opener.h"
#include "support/scoped_env.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::vector<std::string>>;

// One reply. The text is JSON in both cases: when ok is false it is the rejection message as a
// quoted JSON string.
struct Answered {
  bool ok;
  std::string json;
};

// The install root lies inside the scratch folder but is not created, so every test starts with
// nothing installed and adds the files it needs.
class QuickCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("QUOR_INSTALL_ROOT", root().string());
    app.log_dir = scratch / "home/.local/state/com.quorvander.launcher";
  }
  fs::path root() const { return scratch / "Quorvander"; }

  // Sends one command and blocks until its callback has run. The callback captures the local
  // promise by reference, so this function must not return before the reply has arrived.
  Answered call(std::string_view name, const nlohmann::json& payload = nlohmann::json::object()) {
    std::promise<Answered> p;
    auto f = p.get_future();
    EXPECT_TRUE(dispatcher.handle(name, payload, [&](bool ok, std::string json) {
      p.set_value({ok, std::move(json)});
    }));
    return f.get();
  }

  // Members are destroyed in reverse order: the dispatcher goes first, while the app it was given
  // still exists, and the scratch folder goes last.
  testkit::ScratchDir scratch;
  testkit::ScopedEnv env;
  testkit::FakeApp app;
  commands::Dispatcher dispatcher{app, lib::make_cancel_flag(), {}};
};

TEST_F(QuickCommands, OpenWikiPicksTheTurkishPageOnlyForExactlyTr) {
  struct Case {
    std::string lang, url;
  };
  // The match is exact, with no trimming, case folding or region handling: "TR", "tr-TR" and " tr"
  // all lead to the default page, as does an empty language.
  const Case cases[] = {
      {"tr", "https://wiki.quorvander.com/tr/wiki"}, {"TR", "https://wiki.quorvander.com/wiki"},
      {"tr-TR", "https://wiki.quorvander.com/wiki"}, {"de", "https://wiki.quorvander.com/wiki"},
      {"", "https://wiki.quorvander.com/wiki"},      {" tr", "https://wiki.quorvander.com/wiki"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    // A new recorder for each row keeps the calls of earlier rows out of the comparison.
    testkit::RecordingOpener opener;
    Answered a = call("open_wiki", {{"lang", c.lang}});
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.json, "null");
    EXPECT_EQ(opener.wait_for_calls(1), (Calls{{c.url}}));
  }
}

TEST_F(QuickCommands, OpenWikiWordsAFailedStart) {
  testkit::ScratchDir empty;
  // With PATH naming only an empty folder, the program that opens links cannot be found, which
  // gives the system's error 2.
  env.set("PATH", empty.path().string());
  Answered a = call("open_wiki", {{"lang", "en"}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.json, "\"could not open the wiki: No such file or directory (os error 2)\"");
}

TEST_F(QuickCommands, InstallPathsAnswerSortedKeysAsLossyText) {
  Answered a = call("install_paths");
  ASSERT_TRUE(a.ok) << a.json;
  const std::string r = root().string();
  EXPECT_EQ(a.json, fmt::format(R"({{"contentRoot":"{0}/content","gameRoot":"{0}/game","installRoot":"{0}"}})", r));

  // The byte FF can never occur in UTF-8, yet it is legal in a path. The answer has to be valid
  // JSON text, so the byte comes back as U+FFFD, written EF BF BD, while the rest of the path is
  // unchanged.
  env.set("QUOR_INSTALL_ROOT", "/opt/qu\xFForv");
  a = call("install_paths");
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(a.json, "{\"contentRoot\":\"/opt/qu\xEF\xBF\xBDorv/content\",\"gameRoot\":\"/opt/qu\xEF\xBF\xBDorv/game\","
                    "\"installRoot\":\"/opt/qu\xEF\xBF\xBDorv\"}");
}

TEST_F(QuickCommands, ChannelLabelFollowsTheEnvironment) {
  struct Case {
    std::optional<std::string> channel, label;
    std::string json;
  };
  // The default channel, whether unset or named "alpha", has no label. Another channel shows its
  // own name in capitals, unless a label is set, which then wins after trimming.
  const Case cases[] = {
      {std::nullopt, std::nullopt, "null"},
      {"alpha", std::nullopt, "null"},
      {"beta", std::nullopt, "\"BETA\""},
      {"beta", "  Closed Test ", "\"Closed Test\""},
  };
  for (const Case& c : cases) {
    env.set("QUOR_RELEASE_CHANNEL", c.channel);
    env.set("QUOR_CHANNEL_LABEL", c.label);
    Answered a = call("channel_label");
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.json, c.json);
  }
}

TEST_F(QuickCommands, OpenLogDirCreatesOpensAndAnswersTheFolder) {
  testkit::RecordingOpener opener;
  Answered a = call("open_log_dir");
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(a.json, nlohmann::json(app.log_dir->string()).dump());
  EXPECT_TRUE(fs::is_directory(*app.log_dir));
  EXPECT_EQ(opener.wait_for_calls(1), (Calls{{app.log_dir->string()}}));
  // The first call created the folder, so this one takes the path where it already exists.
  EXPECT_TRUE(call("open_log_dir").ok) << "an existing folder is fine";
}

TEST_F(QuickCommands, OpenLogDirFailures) {
  // A regular file used as a parent folder makes creating "plain-file/logs" fail with error 20,
  // whichever user runs the test; a permission-based setup would not stop root.
  testkit::put_file(scratch / "plain-file", "x");
  testkit::ScratchDir empty;
  struct Case {
    const char* why;
    std::optional<fs::path> log_dir;
    bool opener_missing;
    std::string rejection;
  };
  // Each row stops one stage later than the one before: finding the folder, creating it, then
  // opening it. The texts show which stage failed and, for the last two, the path involved.
  const Case cases[] = {
      {"no log folder", std::nullopt, false, "could not resolve the log directory: could not resolve the home directory"},
      {"cannot create", scratch / "plain-file/logs", false,
       fmt::format("could not create {}/plain-file/logs: Not a directory (os error 20)", scratch.path().string())},
      {"cannot open", scratch / "logs", true,
       fmt::format("could not open {}/logs: No such file or directory (os error 2)", scratch.path().string())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Scoped to the row, so that a replaced PATH does not last beyond it.
    testkit::ScopedEnv path;
    if (c.opener_missing) path.set("PATH", empty.path().string());
    app.log_dir = c.log_dir;
    Answered a = call("open_log_dir");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.json, nlohmann::json(c.rejection).dump());
  }
}

TEST_F(QuickCommands, InstalledBuildAnswersNullOrTheRecordedBuild) {
  Answered a = call("installed_build");
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.json, "null");
  // A negative build number cannot be represented in the answer, so -4 becomes null while the
  // version and commit beside it are still reported.
  testkit::put_file(root() / "installed.json", R"({"gameVersion":"1.2.0","buildNumber":-4,"commitSha":"c0ffee"})");
  a = call("installed_build");
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.json, R"({"version":"1.2.0","buildNumber":null,"commit":"c0ffee"})");
}

TEST_F(QuickCommands, LaunchGameAnswersTheProcessIdOrTheMessage) {
  Answered a = call("launch_game", {{"args", nlohmann::json::array()}});
  EXPECT_FALSE(a.ok);
  EXPECT_TRUE(a.json.starts_with("\"game executable not found. Looked in ")) << a.json;

  // The script sleeps so that the process still exists when the kill below checks the id; one that
  // exited at once could make that check fail.
  testkit::put_script(root() / "game/Quorvander.app/Contents/MacOS/Quorvander", "sleep 30");
  a = call("launch_game", {{"args", {"--windowed"}}});
  ASSERT_TRUE(a.ok) << a.json;
  const auto pid = nlohmann::json::parse(a.json);
  ASSERT_TRUE(pid.is_number_unsigned());
  // kill returns 0 only if the process exists and may be signalled, so this both proves the id and
  // cleans up.
  EXPECT_EQ(kill(pid.get<pid_t>(), SIGKILL), 0) << "the answer is the running game's id";
}

TEST_F(QuickCommands, GetStatusHasThreeAnswers) {
  const fs::path exe = root() / "game/Quorvander.app/Contents/MacOS/Quorvander";
  struct Case {
    const char* why;
    bool installed, exe;
    std::string json;
    const char* journal = nullptr;  // journal.json, when a run left one
  };
  // "Ready" needs the record and the program file together. A program file without a record counts
  // as not installed, while a record without its file also gets an explanatory detail. The journal
  // rows turn on which release it names: release 3 (1.5.0) beside a record of release 2 (1.4.2)
  // means files may be half changed, so the state is "install"; a journal for release 2 itself
  // leaves it "ready". The target version stays null even when the journal names 1.5.0.
  const Case cases[] = {
      {"nothing installed", false, false,
       R"({"state":"install","installedVersion":null,"targetVersion":null,"progress":null,"detail":null})"},
      {"only the program file", false, true,
       R"({"state":"install","installedVersion":null,"targetVersion":null,"progress":null,"detail":null})"},
      {"installed and present", true, true,
       R"({"state":"ready","installedVersion":"1.4.2","targetVersion":null,"progress":null,"detail":null})"},
      {"installed, program file gone", true, false,
       R"({"state":"install","installedVersion":"1.4.2","targetVersion":null,"progress":null,)"
       R"("detail":"Game files are missing or were moved. Reinstalling restores only what is gone."})"},
      {"an update to 1.5.0 changed files and did not finish", true, true,
       R"({"state":"install","installedVersion":"1.4.2","targetVersion":null,"progress":null,"detail":null})",
       R"({"phase":"committing","release_counter":3,"game_version":"1.5.0","done":[]})"},
      {"the recorded release's own run left its journal", true, true,
       R"({"state":"ready","installedVersion":"1.4.2","targetVersion":null,"progress":null,"detail":null})",
       R"({"phase":"committing","release_counter":2,"game_version":"1.4.2","done":[]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Rows share one root, so the record, journal or program file of an earlier row would change
    // the next answer if it stayed.
    fs::remove_all(root());
    if (c.installed) testkit::put_file(root() / "installed.json", R"({"gameVersion":"1.4.2","releaseCounter":2})");
    if (c.journal) testkit::put_file(root() / "journal.json", c.journal);
    if (c.exe) testkit::put_script(exe, "exit 0");
    Answered a = call("get_status");
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.json, c.json);
  }
}

TEST_F(QuickCommands, CollectReportSavesRevealsAndAnswersThePath) {
  testkit::RecordingOpener opener;
  Answered a = call("collect_report", {{"note", ""}});
  ASSERT_TRUE(a.ok) << a.json;
  const fs::path saved = nlohmann::json::parse(a.json).get<std::string>();
  EXPECT_EQ(saved.parent_path(), root() / "reports");
  // An empty note is written as a placeholder, so the section is present in the report either way.
  EXPECT_NE(testkit::read_file(saved).find("===== NOTE ========================================================\n"
                                           "<none given>\n"),
            std::string::npos);
  // The recorder sees the folder that holds the report, not the report file.
  EXPECT_EQ(opener.wait_for_calls(1), (Calls{{saved.parent_path().string()}}));

  app.log_dir.reset();  // the shell cannot say: the report still comes, from the install root's logs
  a = call("collect_report", {{"note", "hi"}});
  ASSERT_TRUE(a.ok) << a.json;
  const std::string text = testkit::read_file(nlohmann::json::parse(a.json).get<std::string>());
  EXPECT_NE(text.find(fmt::format("<no log directory found. looked in:\n  {}/logs>", root().string())),
            std::string::npos);

  // With a regular file as the install root, the reports folder cannot be created, so the command
  // rejects instead of answering a path.
  testkit::put_file(scratch / "file", "x");
  env.set("QUOR_INSTALL_ROOT", (scratch / "file").string());
  a = call("collect_report", {{"note", ""}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.json, nlohmann::json(fmt::format("could not create {}/file/reports: Not a directory (os error 20)",
                                               scratch.path().string()))
                        .dump());
}

// Runs quor-invoke as a user without an account record and without HOME: there is no home
// folder at all.
TEST(QuickCommandsWithoutHome, RootBoundCommandsRejectAndTheOthersAnswer) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to take on a user without an account record";
  testkit::ScopedEnv env;
  env.set_home(std::nullopt);
  // An explicit install root would spare the commands from looking for a home folder, and the
  // rejections expected below would not occur.
  env.set("QUOR_INSTALL_ROOT", std::nullopt);
  const std::string unresolved = "\"cannot resolve a per-user data directory on this OS\"\n";
  struct Case {
    std::string command, output;
  };
  // The first three commands need the install root and reject. The other three do not depend on it
  // and must answer as usual.
  const Case cases[] = {
      {"get_status", unresolved},
      {"install_paths", unresolved},
      {"installed_build", unresolved},
      {"launcher_version", "\"0.7.1\"\n"},
      {"channel_label", "null\n"},
      {"pause_install", "null\n"},
  };
  // A copy the stranger can reach, wherever the build folder lies.
  testkit::ScratchDir reachable;
  // The other user needs read and execute rights on the folder to reach the binary inside; only
  // the owner may write.
  fs::permissions(reachable.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
  const fs::path invoke = reachable / "quor-invoke";
  fs::copy_file(QUOR_BIN_DIR "/quor-invoke", invoke);
  for (const Case& c : cases) {
    // setpriv switches user and group and then runs the binary with this process's environment, so
    // the variables unset above are missing there too. The numeric ids need no account entry, and
    // dropping the supplementary groups leaves the child none of root's group rights.
    auto out = platform::run_for_output(
        "setpriv", {"--reuid=4000123", "--regid=4000123", "--clear-groups", invoke.string(), c.command});
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, c.output) << c.command;
  }
}

}  // namespace
