/*
 * Drives the command dispatcher by name and JSON payload, and compares the success flag and JSON
 * text it hands to the reply callback. The call helper turns that callback into a return value,
 * which the table of argument cases relies on. The fixture points the environment at a scratch
 * folder and a dead service first, since accepted payloads run the real command bodies. Separate
 * tests pin the command list and the reply that comes before handle returns.
 */
#include <future>

#include <gtest/gtest.h>

#include "commands/dispatcher.h"
#include "support/fake_app.h"
#include "support/recording_opener.h"
#include "support/scoped_env.h"
#include "support/scratch_dir.h"

namespace {

// One reply. The json member is serialized text, so a string answer carries its own quotes.
struct Answered {
  bool ok;
  std::string json;
};

// Waits on a future, so a reply from another thread works too; a command that is handled but never
// replies would hang here, and a second reply would make set_value throw. When handle returns
// false there is no reply to wait for, and the not-found text is put into the same form as a
// rejection.
Answered call(commands::Dispatcher& d, std::string_view name, const nlohmann::json& payload) {
  std::promise<Answered> p;
  auto f = p.get_future();
  bool handled = d.handle(name, payload, [&](bool ok, std::string json) { p.set_value({ok, std::move(json)}); });
  if (!handled) return {false, nlohmann::json(commands::not_found_text(name)).dump()};
  return f.get();
}

class DispatcherTest : public ::testing::Test {
 protected:
  // Bodies that get past the argument rules run for real: keep them off the real home, the
  // real service and the real desktop.
  void SetUp() override {
    // SetUp runs after the dispatcher member is constructed, so these values reach only what reads
    // the environment from here on.
    env.set("QUOR_INSTALL_ROOT", (scratch / "root").string());
    // Normally nothing listens on this loopback port, so a body that calls the service fails
    // quickly.
    env.set("QUOR_AUTH_BASE", "http://127.0.0.1:1");
  }
  testkit::ScratchDir scratch;
  testkit::ScopedEnv env;
  testkit::RecordingOpener opener;
  testkit::FakeApp app;
  lib::CancelFlag cancel = lib::make_cancel_flag();
  // Declared last because it is built from app and cancel; it is also destroyed before them.
  commands::Dispatcher dispatcher{app, cancel, {}};
};

// The order is compared too, so adding, renaming or moving a command means changing this list.
TEST(CommandTable, HasTheNineteenCommandsInRegistrationOrder) {
  std::vector<std::string> names;
  for (const auto& c : commands::command_table()) names.emplace_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "check_launcher_update", "apply_launcher_update", "check_for_update", "server_status",
                       "patch_notes", "install_update", "repair_install", "pause_install", "launch_game",
                       "launch_and_watch", "get_status", "open_wiki", "launcher_version", "install_paths",
                       "channel_label", "open_log_dir", "collect_report", "send_report", "installed_build"}));
}

// Keys match by exact case and unknown keys are ignored. A null is a type error for the required
// lang but is accepted for the optional replyEmail. A wrong element inside args is reported by its
// own type, not as a bad sequence.
TEST_F(DispatcherTest, ArgumentRules) {
  struct Case {
    std::string name;
    nlohmann::json payload;
    bool reaches_body;  // false: the dispatcher rejects with `rejection`
    std::string rejection;
  };
  // A braced single value such as {"en"} becomes a JSON array, hence "sequence" in its rejection.
  // The quote inside x"y is escaped twice, once by the message and once by the JSON string around
  // it.
  const std::vector<Case> cases = {
      {"launch_games", nlohmann::json::object(), false, "\"Command launch_games not found\""},
      {"open_wiki", nlohmann::json::object(), false, "\"command open_wiki missing required key lang\""},
      {"open_wiki", {{"lang", 5}}, false,
       "\"invalid args `lang` for command `open_wiki`: invalid type: integer `5`, expected a string\""},
      {"open_wiki", {{"lang", nullptr}}, false,
       "\"invalid args `lang` for command `open_wiki`: invalid type: null, expected a string\""},
      {"open_wiki", {{"lang", {"en"}}}, false,
       "\"invalid args `lang` for command `open_wiki`: invalid type: sequence, expected a string\""},
      {"open_wiki", {{"Lang", "en"}}, false, "\"command open_wiki missing required key lang\""},
      {"get_status", {{"lang", 5}, {"args", "x"}}, true, ""},
      {"launch_and_watch", nlohmann::json::object(), false, "\"command launch_and_watch missing required key args\""},
      {"launch_and_watch", {{"args", "x\"y"}}, false,
       "\"invalid args `args` for command `launch_and_watch`: invalid type: string \\\"x\\\\\\\"y\\\", expected a sequence\""},
      {"launch_and_watch", {{"args", "x"}}, false,
       "\"invalid args `args` for command `launch_and_watch`: invalid type: string \\\"x\\\", expected a sequence\""},
      {"launch_and_watch", {{"args", {1}}}, false,
       "\"invalid args `args` for command `launch_and_watch`: invalid type: integer `1`, expected a string\""},
      {"launch_and_watch", {{"args", nlohmann::json::array()}}, true, ""},
      {"collect_report", {{"lang", "en"}}, false, "\"command collect_report missing required key note\""},
      {"send_report", {{"note", "hi"}}, true, ""},
      {"send_report", {{"note", "hi"}, {"replyEmail", nullptr}}, true, ""},
      {"send_report", {{"note", "hi"}, {"replyEmail", "a@b.c"}}, true, ""},
      {"send_report", {{"replyEmail", "a@b.c"}}, false, "\"command send_report missing required key note\""},
      {"send_report", {{"note", "hi"}, {"replyEmail", 7}}, false,
       "\"invalid args `replyEmail` for command `send_report`: invalid type: integer `7`, expected a string\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + c.payload.dump());
    Answered a = call(dispatcher, c.name, c.payload);
    // The ok flag is not checked for these cases, because a body may fail for its own reasons,
    // such as the service that cannot be reached.
    if (c.reaches_body) {
      // Past the argument rules the body's own answer comes back, never an argument text.
      EXPECT_EQ(a.json.find("missing required key"), std::string::npos) << a.json;
      EXPECT_EQ(a.json.find("invalid args"), std::string::npos) << a.json;
    } else {
      EXPECT_FALSE(a.ok);
      EXPECT_EQ(a.json, c.rejection);
    }
  }
}

// Uses handle directly instead of call, whose wait would hide a late reply. The flag is read right
// after handle returns, so it is true only if the callback has already run and reported success.
TEST_F(DispatcherTest, QuickCommandAnswersBeforeHandleReturnsAndIgnoresExtraKeys) {
  bool answered = false;
  std::string json;
  ASSERT_TRUE(dispatcher.handle("launcher_version", {{"unused", 1}}, [&](bool ok, std::string j) {
    answered = ok;
    json = std::move(j);
  }));
  EXPECT_TRUE(answered);
  EXPECT_EQ(json, "\"0.7.1\"");
}

}  // namespace
