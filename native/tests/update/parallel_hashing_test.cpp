/*
 * Repairs the same damaged install under different hash limits and compares everything a run
 * shows. SetUp installs a release of 240 files, damages some and saves a copy. Each repair()
 * starts from that copy, sets the limits and records the answer, events, log, requests and
 * resulting files in a Seen. The serial run is the reference for the others. The limits outlive a
 * test, so TearDown puts the machine's own back.
 */
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "install/parallel_hash.h"
#include "support/install_fixture.h"
#include "support/log_recorder.h"
#include "update/run.h"

namespace {

namespace fs = std::filesystem;
using testkit::ReleaseSpec;

ReleaseSpec many_files() {
  // Lengths grow with the index, and tree files use small letters where content uses capitals. No
  // two files have equal bytes, so each damaged one needs a blob of its own.
  ReleaseSpec spec;
  spec.tree_root = "Quorvander.app";
  for (int i = 0; i < 150; ++i)
    spec.tree_files.push_back({"Contents/Resources/r" + std::to_string(i % 9) + "/f" + std::to_string(i),
                               std::string(200 + i * 37, static_cast<char>('a' + i % 26)) + std::to_string(i), 0,
                               i % 3 == 0});
  for (int i = 0; i < 90; ++i)
    spec.content.push_back({"data/p" + std::to_string(i % 4) + "/c" + std::to_string(i),
                            std::string(900 + i * 51, static_cast<char>('A' + i % 26)) + std::to_string(i), 0,
                            i % 2 == 0});
  return spec;
}

// Replaces every occurrence of `from` in `text`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // The search goes on after the inserted text, so a replacement that contains the searched text
  // is not replaced again. The searched text must not be empty, or the loop would not end.
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  return text;
}

// A repair of an install with many files, some damaged, run once with the hashing pinned to
// one thread and once on every core: every answer, event, log line and request must be the same.
class ParallelRepair : public ::testing::Test {
 protected:
  void SetUp() override {
    spec = many_files();
    f.publish(spec);
    auto installed = update::run([](const update::ProgressEvent&) {}, lib::make_cancel_flag(), false);
    ASSERT_TRUE(installed) << installed.error();
    const fs::path live = f.live_tree(spec);
    for (int i : {4, 5, 61, 149}) testkit::write_file(live / spec.tree_files[i].path, "damaged");
    fs::remove(live / spec.tree_files[88].path);
    for (int i : {0, 33, 89}) testkit::write_file(f.root() / "content" / spec.content[i].path, "damaged");
    // Copied after the damage, so each repair meets the same broken files.
    fs::copy(f.root(), saved(), fs::copy_options::recursive);
  }
  void TearDown() override { install::set_hash_limits(machine); }

  fs::path saved() const { return f.scratch.path() / "saved-root"; }
  // Removing the root first keeps files of an earlier repair from surviving the copy. Clearing the
  // log drops the requests made before this run.
  void restore() {
    fs::remove_all(f.root());
    fs::copy(saved(), f.root(), fs::copy_options::recursive);
    f.server.clear_log();
  }

  struct Seen {
    std::string answer;
    std::vector<std::string> events, logs, requests;
    std::map<std::string, std::string> tree, content;
    bool operator==(const Seen&) const = default;
  };
  Seen repair(const install::HashLimits& limits, bool cancelled) {
    restore();
    install::set_hash_limits(limits);
    Seen seen;
    lib::CancelFlag cancel = lib::make_cancel_flag();
    // Set before the run starts, so a cancelled run finds the flag up from the beginning.
    cancel->store(cancelled);
    testkit::LogRecorder logs;
    // Byte events depend on the throttle's clock; the steps (each blob's first event and every
    // "installing" event) do not.
    std::string last_blob;
    auto outcome = update::run(
        [&](const update::ProgressEvent& e) {
          // exchange stores the new blob and returns the one before, so an event is dropped when
          // the two are equal: a, a, b is kept as a, b. Other phases skip the exchange and are
          // kept in full.
          if (e.phase == "downloading" && std::exchange(last_blob, e.current) == e.current) return;
          seen.events.push_back(update::to_json(e).dump());
        },
        cancel, true);
    // An error becomes part of the record instead of ending the test, so runs that fail can be
    // compared too.
    seen.answer = outcome ? update::to_json(*outcome).dump() : "error: " + outcome.error();
    for (const std::string& line : logs.lines()) seen.logs.push_back(replaced(line, f.root().string(), "ROOT"));
    // Kept in the order of the server's log, so a changed order of fetches counts as a difference.
    for (const auto& request : f.server.requests()) seen.requests.push_back(request.path);
    seen.tree = testkit::InstallFixture::files_under(f.live_tree(spec));
    seen.content = testkit::InstallFixture::files_under(f.root() / "content");
    return seen;
  }

  // Read while the fixture is constructed, before a repair changes the limits.
  const install::HashLimits machine = install::hash_limits();
  testkit::InstallFixture f;
  ReleaseSpec spec;
};

TEST_F(ParallelRepair, EveryCoreGivesTheSerialRunsAnswersLogAndRequests) {
  const Seen serial = repair({1, 1, 4096}, false);
  // One request for each bad file: 4 overwritten and 1 removed in the tree, and 3 overwritten in
  // the content.
  EXPECT_EQ(serial.requests.size(), 8u);
  // The reference must be right itself, or equal runs would only prove that they share a mistake.
  EXPECT_EQ(serial.tree, testkit::expected_files(spec.tree_files));
  EXPECT_EQ(serial.content, testkit::expected_files(spec.content));

  // The first limits are the same on every host, the second are the host's own.
  for (const install::HashLimits& limits : {install::HashLimits{8, 2, 4096}, machine}) {
    const Seen parallel = repair(limits, false);
    EXPECT_EQ(parallel.answer, serial.answer);
    EXPECT_EQ(parallel.events, serial.events);
    EXPECT_EQ(parallel.logs, serial.logs);
    EXPECT_EQ(parallel.requests, serial.requests);
    EXPECT_EQ(parallel.tree, serial.tree);
    EXPECT_EQ(parallel.content, serial.content);
  }
}

TEST_F(ParallelRepair, ACancelStillStopsTheRunBeforeAnyFetch) {
  const Seen serial = repair({1, 1, 4096}, true);
  EXPECT_NE(serial.answer.find("\"cancelled\":true"), std::string::npos) << serial.answer;
  EXPECT_TRUE(serial.requests.empty());
  EXPECT_NE(serial.tree, testkit::expected_files(spec.tree_files)) << "the damage stays until a run finishes";

  // Compares the whole Seen, so the files left damaged must match as well.
  EXPECT_EQ(repair({8, 2, 4096}, true), serial);
}

}  // namespace
