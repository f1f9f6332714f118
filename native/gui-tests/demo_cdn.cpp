/*
 * Runs quor-demo-release and then the nginx script, taking the key, port and state text from what
 * each prints. If either output lacks the expected form the constructor returns early with url_
 * empty. The destructor hands the state text back to the script to stop nginx. The install check
 * works apart from the class, rehashing installed files against the manifest on disk.
 */
#include "demo_cdn.h"


#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "display.h"
#include "support/release_builder.h"
#include "support/scratch_dir.h"

namespace guitest {
namespace {

const std::string kNginx = std::string(QUOR_SOURCE_ROOT) + "/scripts/lib/nginx.sh";

}  // namespace

DemoCdn::DemoCdn(const std::filesystem::path& dir) {
  const std::string printed = output_of(std::string(QUOR_BIN_DIR) + "/quor-demo-release '" + dir.string() + "'");
  const std::string prefix = "QUOR_RELEASE_PUBKEY=";
  if (!printed.starts_with(prefix)) return;
  pubkey_ = printed.substr(prefix.size(), printed.find('\n') - prefix.size());
  const std::string started = output_of(kNginx + " start '" + (dir / "cdn").string() + "'");
  const auto space = started.find(' ');
  if (space == std::string::npos) return;
  url_ = "http://127.0.0.1:" + started.substr(0, space);
  // For "8080 /tmp/a\n" the space is at 4 and the newline at 11, so 11 - 4 - 1 = 6 characters
  // remain: "/tmp/a".
  state_ = started.substr(space + 1, started.find('\n') - space - 1);
}

DemoCdn::~DemoCdn() {
  if (!state_.empty()) output_of(kNginx + " stop '" + state_ + "'");
}

std::map<std::string, std::string> DemoCdn::env() const {
  return {{"QUOR_RELEASE_BASE", url_}, {"QUOR_AUTH_BASE", url_ + "/api"}, {"QUOR_RELEASE_PUBKEY", pubkey_}};
}

int expect_install_matches_manifest(const std::filesystem::path& install_root) {
  using nlohmann::json;
  // With exceptions off, malformed text parses to a discarded value, which is no object and so
  // counts as 0 files.
  json manifest = json::parse(testkit::read_file(install_root / "installed-manifest.json"), nullptr, false);
  if (!manifest.is_object()) return 0;
  int checked = 0;
  for (const auto& file : manifest["content"]) {
    EXPECT_EQ(testkit::sha256_hex(testkit::read_file(install_root / "content" / file["path"].get<std::string>())), file["sha256"]) << file;
    ++checked;
  }
  const auto tree = install_root / "game" / manifest["executable_tree"]["root"].get<std::string>();
  for (const auto& file : manifest["executable_tree"]["files"]) {
    EXPECT_EQ(testkit::sha256_hex(testkit::read_file(tree / file["path"].get<std::string>())), file["sha256"]) << file;
    ++checked;
  }
  return checked;
}

}  // namespace guitest
