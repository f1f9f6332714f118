/*
 * Checks that pausing raises the shared cancel flag and answers null with no install running, by
 * sending the command straight to a dispatcher inside the test process.
 */
#include <future>

#include <gtest/gtest.h>

#include "commands/dispatcher.h"
#include "support/fake_app.h"

namespace {

struct Answered {
  bool ok;
  std::string json;
};

Answered call(commands::Dispatcher& d, std::string_view name) {
  std::promise<Answered> p;
  auto f = p.get_future();
  d.handle(name, nlohmann::json::object(), [&](bool ok, std::string json) { p.set_value({ok, std::move(json)}); });
  return f.get();
}

TEST(PauseInstall, SetsTheFlagAndAnswersNullEvenWithoutARun) {
  testkit::FakeApp app;
  lib::CancelFlag cancel = lib::make_cancel_flag();
  commands::Dispatcher dispatcher{app, cancel, {}};
  // The second round finds the flag already set and must get the same answer.
  for (int i = 0; i < 2; ++i) {
    const Answered answer = call(dispatcher, "pause_install");
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.json, "null");
    EXPECT_TRUE(cancel->load());
  }
  EXPECT_TRUE(app.events().empty());
}

}  // namespace
