// Long commands that wait (the watch after PLAY, the check's pause before its retry) leave the
// workers to the other long commands while they wait.
#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "commands/dispatcher.h"
#include "config/installed_state.h"
#include "config/locations.h"
#include "config/release_config.h"
#include "support/fake_app.h"
#include "support/file_tree.h"
#include "support/install_fixture.h"
#include "support/log_recorder.h"
#include "support/release_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kStatusAnswer = R"({"reachable":true,"maintenance":false,"message":null})";

class WaitingCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    f.server.put("/api/version", R"({"maintenance":false})");
    f.env.set("QUOR_AUTH_BASE", f.server.url("/api"));
  }

  struct Answer {
    std::string name;
    bool ok;
    std::string json;
  };

  void call(const std::string& name, nlohmann::json payload = nlohmann::json::object()) {
    ASSERT_TRUE(dispatcher.handle(name, payload, [this, name](bool ok, std::string json) {
      std::lock_guard lock(mutex);
      answers.push_back({name, ok, std::move(json)});
      changed.notify_all();
    }));
  }

  // The answers so far once `done` holds of them, or when `limit` has passed.
  template <class Done>
  std::vector<Answer> answers_when(Done done, std::chrono::seconds limit) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, limit, [&] { return done(answers); });
    return answers;
  }

  static bool has(const std::vector<Answer>& answers, const std::string& name, std::size_t count = 1) {
    return static_cast<std::size_t>(std::ranges::count(answers, name, &Answer::name)) >= count;
  }

  // While the four long commands wait, a server status is asked and answered before any of them.
  void expect_status_answered_while_they_wait(const std::string& waiting) {
    call("server_status");
    const auto seen = answers_when([](const auto& a) { return has(a, "server_status"); }, 10s);
    ASSERT_FALSE(seen.empty()) << "the server status did not answer while four " << waiting << " waited";
    EXPECT_EQ(seen.front().name, "server_status") << "one of the " << waiting << " answered before the status";
    EXPECT_TRUE(seen.front().ok);
    EXPECT_EQ(seen.front().json, kStatusAnswer);
  }

  // Games started by a watch run while this file exists.
  void TearDown() override { fs::remove(games_may_run); }

  testkit::InstallFixture f;
  const fs::path games_may_run = f.scratch / "games-may-run";
  testkit::LogRecorder log;
  testkit::FakeApp app;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Answer> answers;
  lib::CancelFlag cancel = lib::make_cancel_flag();
  // Four workers, as in the launcher; it goes first, waiting for every answer still to come.
  commands::Dispatcher dispatcher{app, cancel, {}};
};

TEST_F(WaitingCommands, FourWatchesLeaveTheWorkersFree) {
  // A new version, not yet known to start here, whose game runs until the test lets it end.
  testkit::ReleaseSpec spec;
  spec.game_version = "2.0.0";
  spec.tree_root = "Quorvander.app";
  ASSERT_TRUE(config::write_installed(f.root(), testkit::build_manifest(spec)).has_value());
  testkit::write_file(games_may_run, "");
  auto exe = config::game_exe_candidates();
  ASSERT_TRUE(exe.has_value()) << exe.error();
  testkit::put_script((*exe)[0], fmt::format("while [ -e '{}' ]; do sleep 0.05; done", games_may_run.string()));

  for (int i = 0; i < 4; ++i) call("launch_and_watch", {{"args", nlohmann::json::array()}});
  // Each watch minimises the window once its game has started.
  const auto minimised = [&] { return std::ranges::count(app.window->ops(), std::string("minimize")); };
  for (auto until = std::chrono::steady_clock::now() + 20s; minimised() < 4 && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(minimised(), 4);

  expect_status_answered_while_they_wait("watches");

  fs::remove(games_may_run);
  const auto all = answers_when([](const auto& a) { return has(a, "launch_and_watch", 4); }, 30s);
  ASSERT_TRUE(has(all, "launch_and_watch", 4)) << "the watches did not end with their games";
  for (const Answer& a : all) {
    if (a.name != "launch_and_watch") continue;
    EXPECT_TRUE(a.ok) << a.json;
    const auto outcome = nlohmann::json::parse(a.json);
    EXPECT_EQ(outcome["watched"], true);
    EXPECT_EQ(outcome["detail"], "The game closed immediately after starting. REPAIR will re-check every file.");
  }
}

TEST_F(WaitingCommands, FourChecksInTheirRetryLeaveTheWorkersFree) {
  f.publish(testkit::numbered_release(1));
  const std::string signature_path =
      config::ReleaseConfig::from_env().manifest_url().substr(f.server.url().size()) + ".sig";
  // Every check's first signature is a wrong one, answered only once all four have asked, so the
  // good one is served before any retry can ask, however far apart the checks start.
  f.server.set_fault(signature_path, {.held = 4, .held_body = f.key.sign("something else")});
  const std::string retry_line = "check: the manifest signature did not verify; fetching the pair again in 3 s";
  const auto retrying = [&] { return log.messages("app_lib::update", logging::Level::Warn).size(); };

  for (int i = 0; i < 4; ++i) call("check_for_update");
  for (auto until = std::chrono::steady_clock::now() + 20s; retrying() < 4 && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(log.messages("app_lib::update", logging::Level::Warn), std::vector<std::string>(4, retry_line));

  expect_status_answered_while_they_wait("checks");

  const auto all = answers_when([](const auto& a) { return has(a, "check_for_update", 4); }, 30s);
  ASSERT_TRUE(has(all, "check_for_update", 4));
  for (const Answer& a : all) {
    if (a.name == "check_for_update") {
      EXPECT_TRUE(a.ok) << a.json;
    }
  }
  EXPECT_EQ(log.messages("app_lib::update", logging::Level::Warn), std::vector<std::string>(4, retry_line));
  EXPECT_EQ(log.messages("app_lib", logging::Level::Warn), std::vector<std::string>{}) << "no check failed";
  EXPECT_EQ(f.server.count(signature_path), 8u) << "one retry each";
}

}  // namespace
