// The demo that `scripts/run` starts: the sample release on nginx installs and plays through
// the launcher's real commands.
#include <openssl/evp.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "display.h"
#include "support/scratch_dir.h"

namespace {

using nlohmann::json;

std::string sha256_of(const std::filesystem::path& path) {
  const std::string bytes = testkit::read_file(path);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_sha256(), nullptr);
  std::string out;
  for (unsigned i = 0; i < n; ++i) out += fmt::format("{:02x}", digest[i]);
  return out;
}

class Nginx {
 public:
  explicit Nginx(const std::filesystem::path& root) {
    std::string started = guitest::output_of(std::string(QUOR_SOURCE_ROOT) + "/scripts/lib/nginx.sh start '" +
                                             root.string() + "'");
    auto space = started.find(' ');
    if (space == std::string::npos) return;
    url = "http://127.0.0.1:" + started.substr(0, space);
    state_ = started.substr(space + 1, started.find('\n') - space - 1);
  }
  ~Nginx() {
    if (!state_.empty()) guitest::output_of(std::string(QUOR_SOURCE_ROOT) + "/scripts/lib/nginx.sh stop '" + state_ + "'");
  }
  std::string url;

 private:
  std::string state_;
};

TEST(DemoRelease, InstallsAndPlaysThroughTheRealCommands) {
  testkit::ScratchDir dir;
  const std::string bin = QUOR_BIN_DIR;
  const std::string key_line = guitest::output_of(bin + "/quor-demo-release '" + dir.path().string() + "'");
  ASSERT_TRUE(key_line.starts_with("QUOR_RELEASE_PUBKEY=")) << key_line;
  Nginx cdn(dir / "cdn");
  ASSERT_FALSE(cdn.url.empty()) << "nginx did not start";
  std::filesystem::create_directories(dir / "home");
  const std::string env = fmt::format(
      "env -i PATH=\"$PATH\" HOME='{}' QUOR_RELEASE_BASE={} QUOR_AUTH_BASE={}/api {} QUOR_INSTALL_ROOT='{}' "
      "QUOR_SAMPLE_GAME_SECONDS=14 ",
      (dir / "home").string(), cdn.url, cdn.url, key_line.substr(0, key_line.find('\n')), (dir / "install").string());
  auto invoke = [&](const std::string& command, const std::string& args = "{}") {
    const std::string out = guitest::output_of(env + bin + "/quor-invoke " + command + " '" + args + "' 2>/dev/null");
    // Log records share standard output; the answer is its last line.
    std::string last = out.substr(0, out.find_last_not_of('\n') + 1);
    last = last.substr(last.find_last_of('\n') + 1);
    json answer = json::parse(last, nullptr, false);
    EXPECT_FALSE(answer.is_discarded()) << command << ": " << out;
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
  json manifest = json::parse(testkit::read_file(dir / "install/installed-manifest.json"), nullptr, false);
  ASSERT_TRUE(manifest.is_object());
  int checked = 0;
  for (const auto& file : manifest["content"]) {
    EXPECT_EQ(sha256_of(dir / "install/content" / file["path"].get<std::string>()), file["sha256"]) << file;
    ++checked;
  }
  const auto tree = dir / "install/game" / manifest["executable_tree"]["root"].get<std::string>();
  for (const auto& file : manifest["executable_tree"]["files"]) {
    EXPECT_EQ(sha256_of(tree / file["path"].get<std::string>()), file["sha256"]) << file;
    ++checked;
  }
  EXPECT_EQ(checked, 5);

  json played = invoke("launch_and_watch", R"({"args":["--from-test"]})");
  EXPECT_EQ(played["watched"], true) << played;
  EXPECT_TRUE(played["rolledBackTo"].is_null()) << played;
  EXPECT_NE(testkit::read_file(dir / "home/Library/Logs/Quorvander/Quorvander/Player.log")
                .find("sample game 1.0.0 started with: --from-test"),
            std::string::npos);
}

}  // namespace
