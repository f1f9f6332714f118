// A real quor-invoke install or repair, killed with SIGKILL by strace at every rename, every
// fsync and fdatasync and a sample of writes, then run again: the second run must end exactly
// at the release, whatever the first left behind. Prints how many kill points were tried and
// how many healed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "install/tree.h"
#include "support/blob_store.h"
#include "support/install_fixture.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testkit::InstallFixture;
using testkit::ReleaseFile;
using testkit::ReleaseSpec;
using Files = std::map<std::string, std::string>;

const std::string kInvoke = std::string(QUOR_BIN_DIR) + "/quor-invoke";

ReleaseSpec release(int v) { return testkit::numbered_release(v); }

struct Exit {
  bool killed = false;  // ended by SIGKILL (strace passes its tracee's death on)
  int status = -1;      // exit status otherwise
  std::string out;
};

Exit spawn(const std::vector<std::string>& args, const fs::path& out_file) {
  std::vector<std::string> argv_text = args;
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  Exit exit;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid) {
      exit.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
      if (WIFEXITED(status)) exit.status = WEXITSTATUS(status);
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  exit.out = testkit::read_file(out_file);
  return exit;
}

std::string last_line(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  const auto nl = text.rfind('\n');
  return nl == std::string::npos ? text : text.substr(nl + 1);
}

bool strace_usable() {
  static const bool usable = [] {
    testkit::ScratchDir scratch;
    return spawn({"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=none", "true"}, scratch / "out").status == 0;
  }();
  return usable;
}

// One kind of kill point: a syscall set and the invocation numbers to stop at.
struct KillKind {
  const char* syscalls;
  bool sampled;  // every invocation, or a growing sample (writes are many)
};
const KillKind kKinds[] = {
    {"rename", false}, {"renameat", false}, {"renameat2", false},
    {"fsync", false},  {"fdatasync", false}, {"write", true},
    // File copies (the tree assembly, the content commit) write without write(2).
    {"sendfile", true}, {"copy_file_range", true},
};

// 1, 2, 4, 7, 11, 17, ...: dense where a run starts, thinner through the bulk of the bodies.
unsigned next_sample(unsigned n) { return n + 1 + n / 2; }

struct Scenario {
  const char* name;
  const char* command;  // killed, then run again to the end
  // Brings the install root to where the command starts from (the CDN already holds both releases).
  std::function<void(InstallFixture&)> prepare;
  // Trees that may be left as the retained previous version.
  std::function<std::vector<Files>()> previous_trees;
};

const ReleaseSpec kOld = release(1), kNew = release(2);

Exit invoke(InstallFixture& f, const std::string& command) { return spawn({kInvoke, command}, f.scratch / "out.txt"); }

void install(InstallFixture& f, const ReleaseSpec& spec) {
  f.publish(spec);
  const Exit done = invoke(f, "install_update");
  ASSERT_EQ(done.status, 0) << done.out;
}

const Scenario kScenarios[] = {
    {.name = "FirstInstall",
     .command = "install_update",
     .prepare = [](InstallFixture& f) { f.publish(kNew); },
     .previous_trees = [] { return std::vector<Files>{}; }},
    {.name = "Update",
     .command = "install_update",
     .prepare =
         [](InstallFixture& f) {
           install(f, kOld);
           f.publish(kNew);
         },
     .previous_trees = [] { return std::vector<Files>{testkit::expected_files(kOld.tree_files)}; }},
    {.name = "Repair",
     .command = "repair_install",
     .prepare =
         [](InstallFixture& f) {
           install(f, kOld);
           install(f, kNew);
           // A damaged tree file (a fresh inode, so the retained tree keeps its bytes) and content file.
           const fs::path exe = f.live_tree(kNew) / "Contents/MacOS/Quorvander";
           fs::remove(exe);
           testkit::write_file(exe, "damaged");
           fs::permissions(exe, static_cast<fs::perms>(0755));
           testkit::write_file(f.root() / "content/data/raw.bin", "damaged too");
         },
     // A repair within one version keeps the older release's tree as the previous one.
     .previous_trees = [] { return std::vector<Files>{testkit::expected_files(kOld.tree_files)}; }},
};

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.insert(entry.path().filename().string());
  return names;
}

Files outside_root(InstallFixture& f) {
  Files seen;
  for (const auto& [path, bytes] : InstallFixture::files_under(f.scratch.path()))
    if (!path.starts_with("root/") && !path.starts_with("template/") && path != "out.txt") seen[path] = bytes;
  return seen;
}

// The paths that are missing, extra or different, for a failure message.
std::string difference(const Files& got, const Files& want) {
  std::string out;
  for (const auto& [path, bytes] : want) {
    auto it = got.find(path);
    if (it == got.end()) out += " missing " + path + ";";
    else if (it->second != bytes) out += " wrong " + path + ";";
  }
  for (const auto& [path, bytes] : got)
    if (!want.contains(path)) out += " extra " + path + ";";
  return out;
}

// The sha256 of every file of a tree folder, by relative path.
Files digests_under(const fs::path& folder) {
  Files digests;
  for (const auto& [path, bytes] : InstallFixture::files_under(folder)) digests[path] = testkit::sha256_hex(bytes);
  return digests;
}

// The tree files a recorded manifest lists, by path, with their sha256.
std::optional<Files> recorded_tree(const fs::path& manifest_file) {
  const auto j = nlohmann::json::parse(testkit::read_file(manifest_file), nullptr, false);
  if (!j.is_object() || !j.contains("executable_tree")) return std::nullopt;
  Files files;
  for (const auto& entry : j["executable_tree"]["files"])
    files[entry["path"].get<std::string>()] = entry["sha256"].get<std::string>();
  return files;
}

// The roll-back source and the record agree: the live tree is the one installed-manifest.json
// lists, and X.prev, when there is one, the one installed-manifest.prev.json lists.
std::vector<std::string> tree_and_record_disagree(InstallFixture& f) {
  std::vector<std::string> wrong;
  const fs::path live = f.root() / "game/Quorvander.app";
  const auto installed = recorded_tree(f.root() / "installed-manifest.json");
  if (!installed || digests_under(live) != *installed)
    wrong.push_back("the live tree is not the one installed-manifest.json lists");
  if (fs::exists(install::with_suffix(live, ".prev"))) {
    const auto previous = recorded_tree(f.root() / "installed-manifest.prev.json");
    if (!previous) wrong.push_back("a previous tree is kept without a previous record");
    else if (digests_under(install::with_suffix(live, ".prev")) != *previous)
      wrong.push_back("the previous tree is not the one installed-manifest.prev.json lists");
  }
  return wrong;
}

// Everything a healed install root must be; answers what is wrong, or nothing.
std::vector<std::string> judge(InstallFixture& f, const Exit& healed, const ReleaseSpec& want,
                               const std::vector<Files>& allowed_previous) {
  std::vector<std::string> wrong;
  const std::string answer = last_line(healed.out);
  if (healed.status != 0 || !answer.starts_with(R"({"cancelled":false,"version":"2.0.0")"))
    return {"the second run answered " + answer};
  if (auto d = difference(InstallFixture::files_under(f.root() / "content"), testkit::expected_files(want.content));
      !d.empty())
    wrong.push_back("content differs from the release:" + d);
  const fs::path live = f.live_tree(want);
  if (!fs::is_directory(live)) {
    wrong.push_back("no live tree");
  } else {
    if (auto d = difference(InstallFixture::files_under(live), testkit::expected_files(want.tree_files)); !d.empty())
      wrong.push_back("live tree differs from the release:" + d);
    if ((fs::status(live / "Contents/MacOS/Quorvander").permissions() & fs::perms::all) != static_cast<fs::perms>(0755))
      wrong.push_back("game executable lost its mode");
  }
  if (testkit::read_file(f.root() / "installed.json").find("\"gameVersion\": \"2.0.0\"") == std::string::npos)
    wrong.push_back("installed state does not name 2.0.0");

  std::set<std::string> game = names_in(f.root() / "game");
  game.erase("Quorvander.app");
  if (game.erase("Quorvander.app.prev")) {
    const auto prev = InstallFixture::files_under(f.root() / "game/Quorvander.app.prev");
    if (std::find(allowed_previous.begin(), allowed_previous.end(), prev) == allowed_previous.end())
      wrong.push_back("the retained previous tree is not a whole release (" + std::to_string(prev.size()) + " files)");
  }
  for (const auto& stray : game) wrong.push_back("stray " + stray + " beside the live tree");
  for (auto& w : tree_and_record_disagree(f)) wrong.push_back(std::move(w));

  const std::set<std::string> expected{"content", "game", "install.lock", "installed-manifest.json",
                                       "installed-manifest.prev.json", "installed.json", "pending-manifest.json",
                                       "pending-manifest.json.sig"};
  for (const auto& name : names_in(f.root()))
    if (!expected.contains(name)) wrong.push_back("stray " + name + " in the install root");
  return wrong;
}

void PrintTo(const Scenario& c, std::ostream* os) { *os << c.name; }

class KillPoints : public ::testing::TestWithParam<Scenario> {};

TEST_P(KillPoints, EveryKilledRunIsHealedByTheNextOne) {
  if (!strace_usable()) GTEST_SKIP() << "strace cannot trace here (ptrace not permitted)";
  const Scenario& s = GetParam();
  InstallFixture f;
  testkit::publish_release(f.cdn(), kOld, f.key);
  testkit::publish_release(f.cdn(), kNew, f.key);
  s.prepare(f);
  if (HasFatalFailure()) return;
  const fs::path template_root = f.scratch / "template";
  ASSERT_EQ(spawn({"cp", "-a", f.root().string(), template_root.string()}, f.scratch / "out.txt").status, 0);
  const Files outside = outside_root(f);

  int tried = 0, healed = 0;
  std::vector<std::string> failures;
  for (const KillKind& kind : kKinds) {
    for (unsigned n = 1;; n = kind.sampled ? next_sample(n) : n + 1) {
      fs::remove_all(f.root());
      ASSERT_EQ(spawn({"cp", "-a", template_root.string(), f.root().string()}, f.scratch / "out.txt").status, 0);
      const std::string inject = std::string("inject=") + kind.syscalls + ":signal=SIGKILL:when=" + std::to_string(n);
      const Exit killed = spawn({"strace", "-f", "-qq", "-o", "/dev/null", "-e", std::string("trace=") + kind.syscalls,
                                 "-e", inject, kInvoke, s.command},
                                f.scratch / "out.txt");
      if (!killed.killed) {
        // Past the last such call: the run went through untouched.
        EXPECT_EQ(killed.status, 0) << kind.syscalls << " #" << n << ": " << killed.out;
        break;
      }
      ++tried;
      const std::string point = std::string(kind.syscalls) + " #" + std::to_string(n);
      const Exit second = invoke(f, s.command);
      auto wrong = judge(f, second, kNew, s.previous_trees());
      if (outside_root(f) != outside) wrong.push_back("files outside the install root changed");
      if (wrong.empty()) {
        ++healed;
      } else {
        for (const auto& w : wrong) failures.push_back(point + ": " + w);
      }
      if (n > 2000) break;
    }
  }
  std::printf("%s: %d kill points tried, %d recovered\n", s.name, tried, healed);
  EXPECT_GT(tried, 0);
  EXPECT_THAT(failures, ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Runs, KillPoints, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// PLAY on a release whose game dies at once rolls back to the previous one. Killed anywhere in
// that roll-back, the launcher must get back to a consistent install with its own means: PLAY
// again, and REPAIR where PLAY says so or fails.
ReleaseSpec game_release(int v, const char* exit_code) {
  ReleaseSpec spec = release(v);
  spec.tree_files[0].bytes = std::string("#!/bin/sh\nexit ") + exit_code + "\n# release " + spec.game_version + "\n";
  return spec;
}
const ReleaseSpec kGood = game_release(1, "0"), kDying = game_release(2, "3");

// The state a finished roll-back leaves.
std::vector<std::string> judge_rolled_back(InstallFixture& f) {
  std::vector<std::string> wrong;
  if (InstallFixture::files_under(f.live_tree(kGood)) != testkit::expected_files(kGood.tree_files))
    wrong.push_back("the live tree is not release 1.0.0's");
  if (testkit::read_file(f.root() / "installed.json").find("\"gameVersion\": \"1.0.0\"") == std::string::npos)
    wrong.push_back("installed state does not name 1.0.0");
  std::set<std::string> game = names_in(f.root() / "game");
  game.erase("Quorvander.app");
  for (const auto& stray : game) wrong.push_back("stray " + stray + " beside the live tree");
  return wrong;
}

TEST(RollBackKillPoints, EveryKilledRollBackEndsConsistent) {
  if (!strace_usable()) GTEST_SKIP() << "strace cannot trace here (ptrace not permitted)";
  InstallFixture f;
  install(f, kGood);
  install(f, kDying);
  if (HasFatalFailure()) return;
  const fs::path template_root = f.scratch / "template";
  ASSERT_EQ(spawn({"cp", "-a", f.root().string(), template_root.string()}, f.scratch / "out.txt").status, 0);
  const Files outside = outside_root(f);
  const std::string play_args = R"({"args":[]})";

  int tried = 0, healed = 0;
  std::vector<std::string> failures;
  for (const KillKind& kind : kKinds) {
    for (unsigned n = 1; n <= 2000; n = kind.sampled ? next_sample(n) : n + 1) {
      fs::remove_all(f.root());
      ASSERT_EQ(spawn({"cp", "-a", template_root.string(), f.root().string()}, f.scratch / "out.txt").status, 0);
      const std::string inject = std::string("inject=") + kind.syscalls + ":signal=SIGKILL:when=" + std::to_string(n);
      const Exit killed = spawn({"strace", "-f", "-qq", "-o", "/dev/null", "-e", std::string("trace=") + kind.syscalls,
                                 "-e", inject, kInvoke, "launch_and_watch", play_args},
                                f.scratch / "out.txt");
      if (!killed.killed) {
        EXPECT_EQ(killed.status, 0) << kind.syscalls << " #" << n << ": " << killed.out;
        break;
      }
      ++tried;
      const std::string point = std::string(kind.syscalls) + " #" + std::to_string(n);
      const Exit again = spawn({kInvoke, "launch_and_watch", play_args}, f.scratch / "out.txt");
      const std::string answer = last_line(again.out);
      std::vector<std::string> wrong = tree_and_record_disagree(f);
      const bool rolled_back = again.status == 0 && answer.find(R"("rolledBackTo":"1.0.0")") != std::string::npos;
      // Or the killed roll-back was finished before the game started again.
      const bool finished = testkit::read_file(f.root() / "installed.json").find("\"gameVersion\": \"1.0.0\"") !=
                            std::string::npos;
      if (rolled_back || finished) {
        for (auto& w : judge_rolled_back(f)) wrong.push_back(std::move(w));
      } else {
        // Not rolled back by the second PLAY (the first got far enough, or the tree is gone):
        // REPAIR must bring the checked release back whole.
        for (auto& w : judge(f, invoke(f, "repair_install"), kDying, {testkit::expected_files(kGood.tree_files)}))
          wrong.push_back(std::move(w));
      }
      if (outside_root(f) != outside) wrong.push_back("files outside the install root changed");
      if (wrong.empty()) {
        ++healed;
      } else {
        for (const auto& w : wrong) failures.push_back(point + " (second PLAY: " + answer + "): " + w);
      }
    }
  }
  std::printf("RollBack: %d kill points tried, %d recovered\n", tried, healed);
  EXPECT_GT(tried, 0);
  EXPECT_THAT(failures, ::testing::IsEmpty());
}

}  // namespace
