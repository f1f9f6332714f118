// The demo that `scripts/run` starts: the sample release on nginx installs and plays through
// the launcher's real commands.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "demo_cdn.h"
#include "display.h"
#include "support/scratch_dir.h"

namespace {

using nlohmann::json;

// Runs the commands in order against one home and install root: check_for_update must come before
// any install to answer "install", and launch_and_watch needs the files install_update wrote.
TEST(DemoRelease, InstallsAndPlaysThroughTheRealCommands) {
  testkit::ScratchDir dir;
  const std::string bin = QUOR_BIN_DIR;
  // Declared after dir, cdn is destroyed first, so nginx is told to stop before dir's destructor
  // runs.
  guitest::DemoCdn cdn(dir.path());
  ASSERT_FALSE(cdn.url().empty()) << "the sample release or nginx did not start";
  std::filesystem::create_directories(dir / "home");
  // env -i drops the inherited environment, so the commands see just PATH and the variables added
  // here; the trailing space lets the loop below append more.
  std::string env = fmt::format("env -i PATH=\"$PATH\" HOME='{}' QUOR_INSTALL_ROOT='{}' QUOR_SAMPLE_GAME_SECONDS=14 ",
                                (dir / "home").string(), (dir / "install").string());
  for (const auto& [name, value] : cdn.env()) env += name + "='" + value + "' ";
  auto invoke = [&](const std::string& command, const std::string& args = "{}") {
    const std::string out = guitest::output_of(env + bin + "/quor-invoke " + command + " '" + args + "' 2>/dev/null");
    // Log records share standard output; the answer is its last line.
    std::string last = out.substr(0, out.find_last_not_of('\n') + 1);
    // Without a newline the search gives npos, and npos + 1 is 0, so a lone line is kept whole;
    // "log\n{}" has its newline at 3 and leaves "{}".
    last = last.substr(last.find_last_of('\n') + 1);
    json answer = json::parse(last, nullptr, false);
    EXPECT_FALSE(answer.is_discarded()) << command << ": " << out;
    // An unreadable answer becomes an empty object, so lookups by key give null instead of
    // throwing and the test runs on.
    return answer.is_discarded() ? json::object() : answer;
  };

  EXPECT_EQ(invoke("server_status"), (json{{"reachable", true}, {"maintenance", false}, {"message", nullptr}}));
  EXPECT_TRUE(invoke("patch_notes").is_array());
  json check = invoke("check_for_update");
  EXPECT_EQ(check["state"], "install") << check;
  EXPECT_EQ(check["targetVersion"], "1.0.0") << check;
  json installed = invoke("install_update");
  EXPECT_EQ(installed["cancelled"], false) << installed;
  EXPECT_EQ(installed["version"], "1.0.0") << installed;

  // Every file on disk is the manifest's.
  EXPECT_EQ(guitest::expect_install_matches_manifest(dir / "install"), 5);

  json played = invoke("launch_and_watch", R"({"args":["--from-test"]})");
  EXPECT_EQ(played["watched"], true) << played;
  EXPECT_TRUE(played["rolledBackTo"].is_null()) << played;
  EXPECT_NE(testkit::read_file(dir / "home/.local/state/Quorvander/Quorvander/Player.log")
                .find("sample game 1.0.0 started with: --from-test"),
            std::string::npos);
}

}  // namespace
