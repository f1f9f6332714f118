/*
 * Sends page messages through the bridge as JSON text and checks the replies, the listener
 * registry and the fake window. A message passes the caller and permission checks first, then goes
 * to a plugin handler if it names a plugin command, or to the dispatcher if it is a launcher
 * command. The fixture wires these parts to a FakeApp, and call() turns the callback-style reply
 * into a value the test can wait for. The final tests cover the text sent back to the page, namely
 * event scripts and reply envelopes.
 */
#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "shell/bridge.h"
#include "support/fake_app.h"

namespace {

using nlohmann::json;

struct Reply {
  bool ok;
  json value;
};

class BridgeTest : public ::testing::Test {
 protected:
  // Waits up to 60 seconds for the reply, which may come from another thread. The callback shares
  // ownership of the promise, so the promise lives as long as the callback does. A promise takes
  // one value, so answering the same message twice would throw. The default caller is the main
  // window showing a local page.
  Reply call(std::string_view message, shell::permissions::Caller caller = {"main", "main", true}) {
    auto promise = std::make_shared<std::promise<Reply>>();
    auto future = promise->get_future();
    bridge.handle(message, caller, [promise](bool ok, std::string text) {
      promise->set_value({ok, json::parse(text)});
    });
    EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready) << message;
    return future.get();
  }

  testkit::FakeApp app;
  // Dereferenced without a check: the built-in capability is expected to resolve against the
  // built-in catalogue.
  shell::permissions::ResolvedSet set =
      *shell::permissions::resolve(shell::permissions::catalogue(), shell::permissions::main_capability());
  commands::Dispatcher dispatcher{app, lib::make_cancel_flag(), {}};
  shell::ListenerRegistry listeners;
  // Declared last because it is constructed from the four members above, and members are
  // initialised in declaration order.
  shell::Bridge bridge{set, dispatcher, listeners, app};
};

TEST_F(BridgeTest, ListenAndUnlisten) {
  Reply a = call(R"({"cmd":"plugin:event|listen","args":{"event":"install-progress"}})");
  Reply b = call(R"({"cmd":"plugin:event|listen","args":{"event":"install-progress"}})");
  Reply c = call(R"({"cmd":"plugin:event|listen","args":{"event":"other"}})");
  ASSERT_TRUE(a.ok && b.ok && c.ok);
  ASSERT_TRUE(a.value.is_number_unsigned());
  // Two listeners for the same event get different ids, so either can be removed without the
  // other.
  EXPECT_NE(a.value, b.value);
  EXPECT_EQ(listeners.ids("install-progress"),
            (std::vector<std::uint64_t>{a.value.get<std::uint64_t>(), b.value.get<std::uint64_t>()}));

  Reply gone = call(json{{"cmd", "plugin:event|unlisten"}, {"args", {{"event", "install-progress"}, {"id", a.value}}}}
                        .dump());
  EXPECT_TRUE(gone.ok);
  EXPECT_TRUE(gone.value.is_null());
  EXPECT_EQ(listeners.ids("install-progress"), std::vector<std::uint64_t>{b.value.get<std::uint64_t>()});
  // An id of another event, or one already removed, changes nothing.
  call(json{{"cmd", "plugin:event|unlisten"}, {"args", {{"event", "install-progress"}, {"id", c.value}}}}.dump());
  // Still one: the id belonged to a listener of another event, so removing it under this event's
  // name had no effect on either list.
  EXPECT_EQ(listeners.ids("install-progress").size(), 1u);
  EXPECT_EQ(listeners.ids("other").size(), 1u);
}

TEST_F(BridgeTest, BadPluginArgumentsAreRejected) {
  // The event must be a non-empty string and the id an unsigned number, so both "1" as text and -1
  // are refused.
  for (const char* message : {R"({"cmd":"plugin:event|listen","args":{}})",
                              R"({"cmd":"plugin:event|listen","args":{"event":""}})",
                              R"({"cmd":"plugin:event|listen","args":{"event":7}})",
                              R"({"cmd":"plugin:event|unlisten","args":{"event":"x"}})",
                              R"({"cmd":"plugin:event|unlisten","args":{"event":"x","id":"1"}})",
                              R"({"cmd":"plugin:event|unlisten","args":{"event":"x","id":-1}})"}) {
    Reply r = call(message);
    EXPECT_FALSE(r.ok) << message;
    EXPECT_TRUE(r.value.is_string()) << message;
  }
  EXPECT_TRUE(listeners.ids("x").empty());
}

TEST_F(BridgeTest, IsMinimizedAsksTheCallingWindow) {
  const std::string message = R"({"cmd":"plugin:window|is_minimized","args":{}})";
  Reply r = call(message);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value, false);
  ASSERT_TRUE(app.window->minimize());
  EXPECT_EQ(call(message).value, true);
  // With the window gone the command has to answer with an error instead of using a null window.
  app.window.reset();
  EXPECT_FALSE(call(message).ok);
}

TEST_F(BridgeTest, RefusedCallsNeverReachAHandler) {
  struct Case {
    std::string message;
    shell::permissions::Caller caller;
  };
  // The first three commands are not granted to the main window. The last two use a granted
  // command, but from another window and from a page that is not local.
  const std::vector<Case> cases = {
      {R"({"cmd":"plugin:window|minimize","args":{}})", {"main", "main", true}},
      {R"({"cmd":"plugin:window|close","args":{}})", {"main", "main", true}},
      {R"({"cmd":"plugin:webview|create_webview","args":{}})", {"main", "main", true}},
      {R"({"cmd":"plugin:event|listen","args":{"event":"install-progress"}})", {"other", "other", true}},
      {R"({"cmd":"plugin:event|listen","args":{"event":"install-progress"}})", {"main", "main", false}},
  };
  for (const auto& c : cases) {
    Reply r = call(c.message, c.caller);
    EXPECT_FALSE(r.ok) << c.message;
    const std::string cmd = json::parse(c.message)["cmd"];
    // The refusal names the command, which lets the page tell which call was turned down.
    EXPECT_NE(r.value.get<std::string>().find(cmd), std::string::npos) << r.value;
  }
  // The replies alone would not show a side effect; the fake window's recorded operations and the
  // empty registry do.
  EXPECT_TRUE(app.window->ops().empty());
  EXPECT_TRUE(listeners.ids("install-progress").empty());
}

TEST_F(BridgeTest, AllowedPluginCommandsWithoutAHandlerAreRejectedByName) {
  // This command passes the permission check and fails afterwards for lack of a handler, so the
  // error has to come from the bridge and not from the check.
  Reply r = call(R"({"cmd":"plugin:path|join","args":{}})");
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.value.get<std::string>().find("plugin:path|join"), std::string::npos);
}

TEST_F(BridgeTest, LauncherCommandsGoToTheDispatcherUnchecked) {
  // Unknown names get the dispatcher's not-found text; argument errors come from the dispatcher.
  Reply r = call(R"({"cmd":"launch_games","args":{}})", {"other", "", true});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "Command launch_games not found");
  Reply missing = call(R"({"cmd":"open_wiki","args":{}})");
  EXPECT_EQ(missing.value, "command open_wiki missing required key lang");
  // A message without args is treated like one with an empty object and reaches the same
  // missing-key error.
  Reply no_args = call(R"({"cmd":"open_wiki"})");
  EXPECT_EQ(no_args.value, "command open_wiki missing required key lang");
}

TEST_F(BridgeTest, PagesThatAreNotOursReachNothing) {
  for (const char* cmd : {"pause_install", "launch_game", "get_status", "plugin:window|is_minimized"}) {
    // The false marks a page that is not local. The permission check lets launcher commands
    // through for such a caller, so the bridge itself has to refuse them.
    Reply r = call(json{{"cmd", cmd}, {"args", {{"args", json::array()}}}}.dump(), {"main", "main", false});
    EXPECT_FALSE(r.ok) << cmd;
    EXPECT_NE(r.value.get<std::string>().find(cmd), std::string::npos) << r.value;
    // That wording would come from a command's body, so finding it would mean the command had run.
    EXPECT_EQ(r.value.get<std::string>().find("not built"), std::string::npos) << "reached the body: " << r.value;
  }
  EXPECT_TRUE(app.window->ops().empty());
}

TEST_F(BridgeTest, MalformedMessagesAreRejected) {
  // Covers empty text, text that is not JSON, JSON that is not an object, a missing cmd and a cmd
  // that is not a string.
  for (const char* message : {"", "not json", "[]", R"({"args":{}})", R"({"cmd":5})"}) {
    Reply r = call(message);
    EXPECT_FALSE(r.ok) << message;
  }
}

TEST(EventScript, CarriesEventIdAndPayloadAsAsciiJson) {
  // U+2028 is a line separator that older JavaScript engines did not allow inside string literals,
  // and the quotes and closing tag could end the surrounding text early.
  nlohmann::ordered_json payload = {{"current", "a\u2028b</script>\"'"}, {"percent", 40}};
  std::string script = shell::event_script("install-progress", 7, payload);
  const std::string prefix = "window.dispatchEvent(new CustomEvent(\"quor:event\", {detail: ";
  const std::string suffix = "}));";
  ASSERT_TRUE(script.starts_with(prefix)) << script;
  ASSERT_TRUE(script.ends_with(suffix)) << script;
  // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and pass
  // the comparison.
  for (unsigned char ch : script) EXPECT_LT(ch, 0x80) << script;
  json detail = json::parse(script.substr(prefix.size(), script.size() - prefix.size() - suffix.size()));
  EXPECT_EQ(detail, (json{{"event", "install-progress"}, {"id", 7}, {"payload", payload}}));
}

TEST(ReplyEnvelope, WrapsTheJsonValue) {
  // The second argument is already JSON and is embedded as a value, so [1,2] arrives as an array
  // and not as a quoted string.
  EXPECT_EQ(json::parse(shell::reply_envelope(true, "[1,2]")), (json{{"ok", true}, {"value", {1, 2}}}));
  EXPECT_EQ(json::parse(shell::reply_envelope(false, "\"no\"")), (json{{"ok", false}, {"value", "no"}}));
}

}  // namespace
