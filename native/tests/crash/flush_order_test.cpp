// The order of a real quor-invoke run's durable steps, traced by the preloaded step counter:
// a tree is on stable storage (every copied file and every folder flushed) before it is swapped
// in, the swap's and the roll-back's renames are flushed before the record that names the result,
// and what a recovery reads (the journal, the roll-back intent) goes only after the record and
// the renames are flushed. A power cut (native/tests/power_cut) shows what each missing flush costs.
#include <cstddef>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crash/first_commands.h"
#include "install/tree.h"
#include "support/install_fixture.h"
#include "support/invoke.h"

namespace {

namespace fs = std::filesystem;
using testkit::InstallFixture;
using testkit::ReleaseSpec;

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

struct Step {
  std::string kind;  // create, rename, link, unlink, mkdir, fsync, fdatasync, syncfs
  std::string path;
};

// Every durable step of one command under the install root, in the order taken.
std::vector<Step> trace(InstallFixture& f, const std::string& command, const std::string& args) {
  const fs::path report = f.scratch / "trace.txt";
  std::vector<std::string> argv{std::string(QUOR_BIN_DIR) + "/quor-invoke", command};
  if (args != "{}") argv.push_back(args);
  const crash::Exit ran = crash::spawn(argv, f.scratch / "out.txt",
                                      {"LD_PRELOAD=" + std::string(QUOR_STEP_STOP_LIB),
                                       "QUOR_STEP_STOP_UNDER=" + f.root().string(),
                                       "QUOR_STEP_STOP_REPORT=" + report.string(), "QUOR_STEP_STOP_TRACE=1"});
  EXPECT_EQ(ran.status, 0) << command << " did not answer: " << ran.out;

  std::vector<Step> steps;
  std::istringstream lines(testkit::read_file(report));
  for (std::string line; std::getline(lines, line);) {
    const auto space = line.find(' ');
    if (space == std::string::npos || line.starts_with("steps taken")) continue;
    steps.push_back({line.substr(0, space), line.substr(space + 1)});
  }
  return steps;
}

bool is_flush(const Step& s) { return s.kind == "fsync" || s.kind == "fdatasync" || s.kind == "syncfs"; }

// The first step at or after `from` that matches, or kNone.
std::size_t find(const std::vector<Step>& steps, const std::function<bool(const Step&)>& match, std::size_t from = 0) {
  if (from == kNone) return kNone;
  for (std::size_t i = from; i < steps.size(); ++i)
    if (match(steps[i])) return i;
  return kNone;
}
std::size_t find(const std::vector<Step>& steps, const std::string& kind, const fs::path& path, std::size_t from = 0) {
  return find(steps, [&](const Step& s) { return s.kind == kind && s.path == path.string(); }, from);
}
std::size_t flush_of(const std::vector<Step>& steps, const fs::path& path, std::size_t from = 0) {
  return find(steps, [&](const Step& s) { return is_flush(s) && s.path == path.string(); }, from);
}

ReleaseSpec game_release(int v, const char* exit_code) {
  ReleaseSpec spec = testkit::numbered_release(v);
  spec.tree_files[0].bytes = std::string("#!/bin/sh\nexit ") + exit_code + "\n";
  return spec;
}
const ReleaseSpec kOld = game_release(1, "0"), kNew = game_release(2, "3");

void install(InstallFixture& f, const ReleaseSpec& spec) {
  f.publish(spec);
  ASSERT_EQ(testkit::invoke("install_update").status, 0);
}

struct TreeRun {
  const char* name;
  const char* command;
  std::function<void(InstallFixture&)> prepare;
  bool retains;  // the replaced tree becomes X.prev after the record
};

const TreeRun kTreeRuns[] = {
    {"FirstInstall", "install_update", [](InstallFixture& f) { f.publish(kNew); }, false},
    {"Update", "install_update",
     [](InstallFixture& f) {
       install(f, kOld);
       f.publish(kNew);
     },
     true},
    {"Repair", "repair_install",
     [](InstallFixture& f) {
       install(f, kOld);
       install(f, kNew);
       testkit::damage_install(f, kNew);
     },
     false},
};

void PrintTo(const TreeRun& r, std::ostream* os) { *os << r.name; }

class TreeFlushOrder : public ::testing::TestWithParam<TreeRun> {};

TEST_P(TreeFlushOrder, TreeOnDiskBeforeItsRecordAndTheJournalLast) {
  const TreeRun& run = GetParam();
  InstallFixture f;
  run.prepare(f);
  if (HasFatalFailure()) return;
  const std::vector<Step> steps = trace(f, run.command, "{}");

  const fs::path live = f.live_tree(kNew);
  const fs::path fresh = install::with_suffix(live, ".new");
  const std::size_t swap = find(steps, "rename", fresh);
  ASSERT_NE(swap, kNone) << "no rename of " << fresh;
  // A copy is flushed; a link to the live tree shares data already on disk.
  std::size_t copies = 0;
  for (const auto& file : kNew.tree_files) {
    if (find(steps, "link", fresh / file.path) < swap) continue;
    ++copies;
    EXPECT_LT(flush_of(steps, fresh / file.path), swap) << file.path << " is not flushed before the swap";
  }
  EXPECT_GT(copies, 0u);
  for (const fs::path& folder : {fresh, fresh / "Contents", fresh / "Contents/MacOS", fresh / "Contents/Resources"})
    EXPECT_LT(flush_of(steps, folder), swap) << folder << " is not flushed before the swap";

  const fs::path game = f.root() / "game";
  const std::size_t record = find(steps, "rename", f.root() / "installed.tmp", swap);
  ASSERT_NE(record, kNone) << "no record after the swap";
  EXPECT_LT(flush_of(steps, game, swap), record) << "the swap's renames are not flushed before the record";

  // What the recovery reads goes after the record and the renames are durable.
  std::size_t settled = record;
  if (run.retains) {
    const std::size_t retained = find(steps, "rename", install::with_suffix(live, ".old"), record);
    ASSERT_NE(retained, kNone) << "X.old never became X.prev";
    settled = flush_of(steps, game, retained);
    ASSERT_NE(settled, kNone) << "the rename to X.prev is never flushed";
  }
  EXPECT_GT(find(steps, "unlink", f.root() / "journal.json"), settled);
  EXPECT_GT(find(steps, "unlink", f.root() / "staging"), settled);
}

INSTANTIATE_TEST_SUITE_P(Runs, TreeFlushOrder, ::testing::ValuesIn(kTreeRuns),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RollBackFlushOrder, TreeStepFlushedBeforeTheRecordAndTheIntentLast) {
  InstallFixture f;
  install(f, kOld);
  install(f, kNew);
  if (HasFatalFailure()) return;
  const std::vector<Step> steps = trace(f, "launch_and_watch", R"({"args":[]})");

  const fs::path live = f.live_tree(kNew);
  const std::size_t restored = find(steps, "rename", install::with_suffix(live, ".prev"));
  ASSERT_NE(restored, kNone) << "no roll-back of the tree";
  const std::size_t record = find(steps, "rename", f.root() / "installed-manifest.tmp", restored);
  ASSERT_NE(record, kNone) << "no record after the tree step";
  EXPECT_LT(flush_of(steps, f.root() / "game", restored), record)
      << "the roll-back's renames are not flushed before the record";
  const std::size_t last_record = [&] {
    std::size_t last = kNone;
    for (std::size_t i = find(steps, "rename", f.root() / "installed.tmp", record); i != kNone;
         i = find(steps, "rename", f.root() / "installed.tmp", i + 1))
      last = i;
    return last;
  }();
  ASSERT_NE(last_record, kNone);
  EXPECT_GT(find(steps, "unlink", f.root() / "rollback.json"), flush_of(steps, f.root(), last_record));
}

}  // namespace
