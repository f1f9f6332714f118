// The four commands that read a server's answer into memory, each run in its own quor-invoke
// process against a server that never stops sending: memory stays bounded by the caps (the
// child's own peak), and every time-out holds to its figure while the data keeps coming.
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <ostream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/invoke.h"
#include "support/launcher_feed.h"
#include "support/release_builder.h"
#include "support/scoped_env.h"
#include "support/scratch_dir.h"
#include "support/test_server.h"
#include "support/tls_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

constexpr long kPeakLimitKib = 64 * 1024;
constexpr const char* kManifest = "/rel/alpha/macos/manifest.json";
const std::string kEndpoint = testkit::launcher_endpoint_path();

// A player's machine whose release CDN, service API and launcher update endpoint are hostile.
struct World {
  testkit::TestServer cdn;
  testkit::TlsServer updates;
  testkit::ScratchDir dir;
  fs::path bundle = dir / "app" / "Quorvander.app";
  testkit::ScopedEnv env;

  World() {
    fs::create_directories(bundle / "Contents/MacOS");
    testkit::write_file(bundle / "Contents/MacOS/QuorvanderLauncher", "old launcher");
    env.set("QUOR_RELEASE_BASE", cdn.url());
    env.set("QUOR_RELEASE_CHANNEL", std::nullopt);
    env.set("QUOR_RELEASE_PUBKEY", testkit::SigningKey::generate().public_key_base64());
    env.set("QUOR_INSTALL_ROOT", (dir / "root").string());
    env.set("QUOR_AUTH_BASE", cdn.url("/api"));
    env.set("QUOR_TEST_UPDATER_ENDPOINT", updates.url("/launcher/{{target}}/{{arch}}/latest.json"));
    env.set("QUOR_TEST_UPDATER_CA", updates.ca_file().string());
    env.set("QUOR_TEST_UPDATER_BUNDLE", bundle.string());
  }

  // An update document offering 0.8.0 from /archive.tar.gz.
  void offer_update() {
    updates.serve(kEndpoint, {200,
                              nlohmann::json({{"version", "0.8.0"},
                                              {"url", updates.url("/archive.tar.gz")},
                                              {"signature", "c2lnbmF0dXJl"}})
                                  .dump(),
                              "application/json"});
  }
};

struct HostileCase {
  const char* name;
  const char* command;
  std::function<void(World&)> arrange;
  int status;             // quor-invoke's exit status: 0 answered, 1 rejected
  std::string answer_has;  // in the answer or the rejection text
  // The command's time-out: it must answer no later than a second after it, and, when the data
  // never reaches a cap, no sooner than it (timed inside the process, so that a slow start of
  // the process, as under the sanitizers, does not count).
  std::chrono::seconds time_out;
  bool until_time_out = false;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

testkit::Fault endless() { return {.endless = true}; }
// Endless, but slow enough that no cap is reached before the time-out.
testkit::Fault trickling() {
  testkit::Fault fault{.trickle_bytes = 1024, .trickle_every = 200ms};
  fault.endless = true;
  return fault;
}

const HostileCase kCases[] = {
    {"CheckWithEndlessSignature", "check_for_update",
     [](World& w) {
       w.cdn.put(kManifest, "{}");
       w.cdn.set_fault(std::string(kManifest) + ".sig", endless());
     },
     1, "the manifest signature is larger than its limit of 1024 bytes", 15s},
    {"CheckWithEndlessManifest", "check_for_update",
     [](World& w) {
       w.cdn.put(std::string(kManifest) + ".sig", "c2ln");
       w.cdn.set_fault(kManifest, endless());
     },
     1, "the release manifest is larger than its limit of 1073741824 bytes", 15s},
    {"CheckWithTricklingManifest", "check_for_update",
     [](World& w) {
       w.cdn.put(std::string(kManifest) + ".sig", "c2ln");
       w.cdn.set_fault(kManifest, trickling());
     },
     1, "timed out", 15s, true},
    {"StatusWithEndlessDocument", "server_status",
     [](World& w) { w.cdn.set_fault("/api/version", endless()); },
     0, R"({"reachable":false,"maintenance":false,"message":null})", 10s},
    {"StatusWithTricklingDocument", "server_status",
     [](World& w) { w.cdn.set_fault("/api/version", trickling()); },
     0, R"({"reachable":false,"maintenance":false,"message":null})", 10s, true},
    {"LauncherCheckWithEndlessDocument", "check_launcher_update",
     [](World& w) { w.updates.serve(kEndpoint, {.content_type = "application/json", .endless = true}); },
     1, "the update document is larger than its limit of 1048576 bytes", 10s},
    {"LauncherCheckWithTricklingDocument", "check_launcher_update",
     [](World& w) {
       w.updates.serve(kEndpoint, {.content_type = "application/json", .endless = true, .endless_pause = 1s});
     },
     1, "timed out", 10s, true},
    {"LauncherApplyWithEndlessArchive", "apply_launcher_update",
     [](World& w) {
       w.offer_update();
       w.updates.serve("/archive.tar.gz", {.endless = true});
     },
     1, "launcher update failed: the update archive is larger than its limit of 268435456 bytes", 10s},
    {"LauncherApplyWithTricklingArchive", "apply_launcher_update",
     [](World& w) {
       w.offer_update();
       w.updates.serve("/archive.tar.gz", {.endless = true, .endless_pause = 50ms});
     },
     1, "timed out", 10s, true},
};

class HostileServers : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileServers, MemoryStaysBoundedAndTheTimeOutHolds) {
  const HostileCase& c = GetParam();
  World w;
  c.arrange(w);
  const testkit::Invoked run = testkit::invoke(c.command);
  EXPECT_EQ(run.status, c.status) << run.out << run.err;
  EXPECT_THAT(run.answer, HasSubstr(c.answer_has));
  ASSERT_GE(run.answered_in, 0ms) << "quor-invoke did not say how long the command took";
  EXPECT_LE(run.answered_in, c.time_out + 1s);
  if (c.until_time_out) {
    EXPECT_GE(run.answered_in, c.time_out - 100ms);
  }
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's shadow memory says nothing about the program's own.
  std::cout << c.command << " peak " << run.peak_rss_kib << " KiB (sanitizer build: not judged)\n";
#else
  EXPECT_LT(run.peak_rss_kib, kPeakLimitKib);
#endif
  RecordProperty("peak_rss_kib", std::to_string(run.peak_rss_kib));
  RecordProperty("took_ms", std::to_string(run.took.count()));
  RecordProperty("answered_in_ms", std::to_string(run.answered_in.count()));
  std::cout << c.name << ": peak " << run.peak_rss_kib << " KiB, answered in " << run.answered_in.count()
            << " ms, " << run.took.count() << " ms in all\n";
  // Whatever the server sent, the bundle is as it was and nothing is left beside it.
  EXPECT_EQ(testkit::read_file(w.bundle / "Contents/MacOS/QuorvanderLauncher"), "old launcher");
  EXPECT_EQ(std::distance(fs::directory_iterator(w.bundle.parent_path()), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileServers, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
