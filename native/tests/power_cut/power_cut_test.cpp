// A power cut at every durable step of a real quor-invoke first install, update, tree-only
// update, repair and roll-back, and once after each answered, on a fresh loop-mounted ext4
// (commit=600, so every cut falls inside the commit interval) and on XFS. A preloaded library
// stops the run just before step N; the file system is then shut down without writing its log
// (what a cut leaves: every write that was not flushed is gone), the run killed, the file system
// remounted, and what a start runs next is asked in turn: get_status, check_for_update, then the
// next command. No answer may say ready or up to date unless the live tree and the content hash
// to the record, and the next command must leave exactly the release, the previous tree matching
// its record, and nothing else. Needs root and loop devices; prints the cuts made.
#include <fcntl.h>
#include <linux/types.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "crash/first_commands.h"
#include "install/tree.h"
#include "support/install_fixture.h"
#include "support/invoke.h"

namespace {

namespace fs = std::filesystem;
using testkit::InstallFixture;
using testkit::ReleaseSpec;
using Files = std::map<std::string, std::string>;

const std::string kInvoke = std::string(QUOR_BIN_DIR) + "/quor-invoke";

// The shutdown call that ext4 (EXT4_IOC_SHUTDOWN) and XFS (XFS_IOC_GOINGDOWN) share, and its
// flag that drops the log unwritten.
constexpr unsigned long kGoingDown = _IOR('X', 125, __u32);
constexpr __u32 kNoLogFlush = 2;

struct Ended {
  bool stopped = false;  // held before the chosen step, still alive
  int status = -1;       // exit status otherwise
};

Ended wait_stopped_or_ended(pid_t pid) {
  Ended ended;
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, WUNTRACED) == pid) {
    ended.stopped = WIFSTOPPED(status);
    if (WIFEXITED(status)) ended.status = WEXITSTATUS(status);
  }
  return ended;
}

void kill_and_reap(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// Runs a system tool to its end; its standard output, or nothing when it failed.
std::optional<std::string> tool(const std::vector<std::string>& args, const fs::path& out_file) {
  crash::Exit ended = crash::spawn(args, out_file);
  if (ended.status != 0) return std::nullopt;
  return std::move(ended.out);
}

bool on_path(const std::string& name) {
  testkit::ScratchDir scratch;
  return tool({"sh", "-c", "command -v " + name}, scratch / "out").has_value();
}

struct FileSystem {
  const char* name;
  std::vector<std::string> mkfs;
  std::vector<std::string> mount_options;
  std::uintmax_t image_bytes;  // XFS takes no less than 300 MiB
};

const FileSystem kFileSystems[] = {
    {"ext4", {"mkfs.ext4", "-q", "-F"}, {"-o", "commit=600"}, 64u << 20},
    {"xfs", {"mkfs.xfs", "-q", "-f"}, {}, 300u << 20},
};

// Why power cuts cannot be made here, or nothing.
std::optional<std::string> cannot_cut(const FileSystem& fs_kind) {
  if (::geteuid() != 0) return "not root: loop mounts need root";
  if (!fs::exists("/dev/loop-control")) return "no loop devices (/dev/loop-control is absent)";
  for (const char* needed : {"losetup", "mount", "umount"})
    if (!on_path(needed)) return std::string(needed) + " not found";
  if (!on_path(fs_kind.mkfs[0])) return fs_kind.mkfs[0] + " not found";
  return std::nullopt;
}

// A fresh image of one file system on its own loop device, mounted under a scratch folder.
class LoopMount {
 public:
  explicit LoopMount(const FileSystem& kind) : kind_(kind) {
    const fs::path image = scratch_ / "image";
    { std::FILE* f = std::fopen(image.c_str(), "w"); if (f) std::fclose(f); }
    fs::resize_file(image, kind.image_bytes);
    std::vector<std::string> mkfs = kind.mkfs;
    mkfs.push_back(image.string());
    if (!tool(mkfs, scratch_ / "tool.out")) return;
    auto device = tool({"losetup", "-f", "--show", image.string()}, scratch_ / "tool.out");
    if (!device) return;
    device_ = *device;
    while (!device_.empty() && device_.back() == '\n') device_.pop_back();
    fs::create_directories(point());
    mount();
  }
  ~LoopMount() {
    if (mounted_) unmount();
    if (!device_.empty()) tool({"losetup", "-d", device_}, scratch_ / "tool.out");
  }
  LoopMount(const LoopMount&) = delete;
  LoopMount& operator=(const LoopMount&) = delete;

  bool ready() const { return mounted_; }
  fs::path point() const { return scratch_ / "mnt"; }
  const std::string& device() const { return device_; }

  bool mount() {
    std::vector<std::string> args{"mount", "-t", kind_.name};
    args.insert(args.end(), kind_.mount_options.begin(), kind_.mount_options.end());
    args.push_back(device_);
    args.push_back(point().string());
    mounted_ = tool(args, scratch_ / "tool.out").has_value();
    return mounted_;
  }
  bool unmount() {
    mounted_ = !tool({"umount", point().string()}, scratch_ / "tool.out");
    return !mounted_;
  }
  // Everything written so far on the device, so a cut only takes what comes after.
  bool flush() const { return with_point([](int fd) { return ::syncfs(fd) == 0; }); }
  // The power cut: the file system stops writing at once and keeps nothing that was not flushed.
  bool cut() const {
    return with_point([](int fd) {
      __u32 flag = kNoLogFlush;
      return ::ioctl(fd, kGoingDown, &flag) == 0;
    });
  }

 private:
  template <class F>
  bool with_point(F f) const {
    const int fd = ::open(point().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = f(fd);
    ::close(fd);
    return ok;
  }

  testkit::ScratchDir scratch_;  // first: it outlives the mount and the device
  FileSystem kind_;
  std::string device_;
  bool mounted_ = false;
};

// ---- the releases and what each operation starts from

ReleaseSpec release(int v) { return testkit::numbered_release(v); }
const ReleaseSpec kOld = release(1), kNew = release(2);

// Release 3 changes the tree only: the content is release 2's.
ReleaseSpec tree_only_release() {
  ReleaseSpec spec = release(3);
  spec.content = kNew.content;
  return spec;
}
const ReleaseSpec kTreeOnly = tree_only_release();

// A game that exits at once with `exit_code`: started by PLAY.
ReleaseSpec game_release(int v, const char* exit_code) {
  ReleaseSpec spec = release(v);
  spec.tree_files[0].bytes = std::string("#!/bin/sh\nexit ") + exit_code + "\n# release " + spec.game_version + "\n";
  return spec;
}
const ReleaseSpec kGood = game_release(1, "0"), kDying = game_release(2, "3");

const std::string kPlayArgs = R"({"args":[]})";

void install(InstallFixture& f, const ReleaseSpec& spec) {
  f.publish(spec);
  const testkit::Invoked done = testkit::invoke("install_update");
  ASSERT_EQ(done.status, 0) << done.answer;
}

struct Operation {
  const char* name;
  const char* command;
  std::string args;
  // Brings the install root to where the command starts; the release published last is the one
  // the CDN serves to the checks afterwards.
  std::function<void(InstallFixture&)> prepare;
  const ReleaseSpec* want;  // the release the command installs
  std::vector<const ReleaseSpec*> previous;  // trees that may be left as the previous version
  // A roll-back returns the tree and the record to the previous release and leaves the content
  // as it is: then only the tree is held to the record.
  bool content_follows_record = true;
};

const Operation kOperations[] = {
    {.name = "FirstInstall",
     .command = "install_update",
     .args = "{}",
     .prepare = [](InstallFixture& f) { f.publish(kNew); },
     .want = &kNew},
    {.name = "Update",
     .command = "install_update",
     .args = "{}",
     .prepare =
         [](InstallFixture& f) {
           install(f, kOld);
           f.publish(kNew);
         },
     .want = &kNew,
     .previous = {&kOld}},
    {.name = "TreeOnlyUpdate",
     .command = "install_update",
     .args = "{}",
     .prepare =
         [](InstallFixture& f) {
           install(f, kNew);
           f.publish(kTreeOnly);
         },
     .want = &kTreeOnly,
     .previous = {&kNew}},
    {.name = "Repair",
     .command = "repair_install",
     .args = "{}",
     .prepare =
         [](InstallFixture& f) {
           install(f, kOld);
           install(f, kNew);
           testkit::damage_install(f, kNew);
         },
     .want = &kNew,
     .previous = {&kOld}},
    {.name = "RollBack",
     .command = "launch_and_watch",
     .args = kPlayArgs,
     .prepare =
         [](InstallFixture& f) {
           install(f, kGood);
           install(f, kDying);
         },
     .want = &kGood,
     .content_follows_record = false},
};

// ---- judging an install root

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.insert(entry.path().filename().string());
  return names;
}

nlohmann::json read_json(const fs::path& file) {
  return nlohmann::json::parse(testkit::read_file(file), nullptr, /*allow_exceptions=*/false);
}

// What makes the record untrue to the disk: every file the installed manifest lists (the tree,
// and the content unless `content` is false) must be there with its digest, and installed.json
// must name the same release.
std::vector<std::string> record_untrue(const fs::path& root, bool content = true) {
  const auto manifest = read_json(root / "installed-manifest.json");
  if (!manifest.is_object() || !manifest.contains("game_version")) return {"no readable installed-manifest.json"};
  std::vector<std::string> wrong;
  const auto summary = read_json(root / "installed.json");
  const std::string version = manifest["game_version"].get<std::string>();
  if (!summary.is_object() || summary.value("gameVersion", "") != version)
    wrong.push_back("installed.json does not name " + version + " as installed-manifest.json does");
  auto check = [&](const fs::path& folder, const nlohmann::json& entries) {
    for (const auto& entry : entries) {
      const fs::path file = folder / entry["path"].get<std::string>();
      std::error_code ec;
      if (!fs::is_regular_file(file, ec))
        wrong.push_back(file.lexically_relative(root).string() + " is missing");
      else if (testkit::sha256_hex(testkit::read_file(file)) != entry["sha256"].get<std::string>())
        wrong.push_back(file.lexically_relative(root).string() + " is not the recorded file (" +
                        std::to_string(fs::file_size(file, ec)) + " bytes)");
    }
  };
  if (content) check(root / "content", manifest["content"]);
  const auto& tree = manifest["executable_tree"];
  if (!tree.value("root", "").empty()) check(root / "game" / tree["root"].get<std::string>(), tree["files"]);
  return wrong;
}

// Exactly the release (its content: `content`'s), the previous tree (if any) one of `previous`
// and its record's, nothing else.
std::vector<std::string> not_settled_at(const fs::path& root, const ReleaseSpec& want, const ReleaseSpec& content,
                                        const std::vector<const ReleaseSpec*>& previous) {
  std::vector<std::string> wrong = record_untrue(root, &want == &content);
  if (InstallFixture::files_under(root / "content") != testkit::expected_files(content.content))
    wrong.push_back("content is not release " + content.game_version + "'s");
  const fs::path live = root / "game" / want.tree_root;
  if (InstallFixture::files_under(live) != testkit::expected_files(want.tree_files))
    wrong.push_back("the live tree is not release " + want.game_version + "'s");
  else if ((fs::status(live / "Contents/MacOS/Quorvander").permissions() & fs::perms::all) !=
           static_cast<fs::perms>(0755))
    wrong.push_back("the game executable lost its mode");
  if (read_json(root / "installed.json").value("gameVersion", "") != want.game_version)
    wrong.push_back("installed.json does not name " + want.game_version);

  std::set<std::string> game = names_in(root / "game");
  game.erase(want.tree_root);
  const fs::path prev = install::with_suffix(live, ".prev");
  if (game.erase(prev.filename().string())) {
    const Files kept = InstallFixture::files_under(prev);
    bool known = false;
    for (const ReleaseSpec* p : previous) known = known || kept == testkit::expected_files(p->tree_files);
    if (!known) wrong.push_back("the previous tree is no whole earlier release");
    if (crash::recorded_tree(root / "installed-manifest.prev.json") != crash::digests_under(prev))
      wrong.push_back("the previous tree is not the one installed-manifest.prev.json lists");
  }
  for (const auto& stray : game) wrong.push_back("stray game/" + stray);
  const std::set<std::string> expected{"content",        "game",
                                       "install.lock",   "installed-manifest.json",
                                       "installed.json", "installed-manifest.prev.json",
                                       "pending-manifest.json", "pending-manifest.json.sig"};
  for (const auto& name : names_in(root))
    if (!expected.contains(name)) wrong.push_back("stray " + name + " in the install root");
  return wrong;
}

std::string state_of(const testkit::Invoked& answer) {
  if (answer.status != 0) return "";
  const auto j = nlohmann::json::parse(answer.answer, nullptr, false);
  return j.is_object() && j.contains("state") && j["state"].is_string() ? j["state"].get<std::string>() : "";
}

struct Verdict {
  std::vector<std::string> untruthful;  // an answer that said ready over a record the disk contradicts
  std::vector<std::string> unsettled;   // the next command did not end exactly at the release
};

// What a start runs after the cut: the status, a check against the good CDN, the next command.
// `before`: how the record was already untrue when the command started (a repair's damage).
Verdict judge(const Operation& op, const fs::path& root, const std::vector<std::string>& before) {
  Verdict v;
  auto truthful = [&](const char* who, const testkit::Invoked& answer) {
    if (state_of(answer) != "ready") return;
    for (auto& w : record_untrue(root, op.content_follows_record))
      if (std::find(before.begin(), before.end(), w) == before.end())
        v.untruthful.push_back(std::string(who) + " said ready: " + w);
  };
  truthful("get_status", testkit::invoke("get_status"));
  truthful("check_for_update", testkit::invoke("check_for_update"));

  if (std::string(op.command) != "launch_and_watch") {
    const testkit::Invoked next = testkit::invoke(op.command);
    if (next.status != 0 || !next.answer.starts_with(R"({"cancelled":false,"version":")" + op.want->game_version))
      v.unsettled.push_back(std::string(op.command) + " answered " + next.answer);
    else
      v.unsettled = not_settled_at(root, *op.want, *op.want, op.previous);
    return v;
  }
  // PLAY again: it rolls back now, or the cut roll-back was finished first; otherwise REPAIR
  // must bring the checked release back whole.
  const testkit::Invoked again = testkit::invoke("launch_and_watch", kPlayArgs);
  const bool rolled_back = again.status == 0 && again.answer.find(R"("rolledBackTo":"1.0.0")") != std::string::npos;
  if (rolled_back || read_json(root / "installed.json").value("gameVersion", "") == kGood.game_version) {
    v.unsettled = not_settled_at(root, kGood, kDying, {});
    return v;
  }
  const testkit::Invoked repaired = testkit::invoke("repair_install");
  if (repaired.status != 0)
    v.unsettled.push_back("PLAY answered " + again.answer + ", then repair_install " + repaired.answer);
  else
    v.unsettled = not_settled_at(root, kDying, kDying, {&kGood});
  return v;
}

// ---- the cuts

struct Case {
  const Operation* op;
  const FileSystem* file_system;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.op->name << "_" << c.file_system->name; }

std::vector<Case> all_cases() {
  std::vector<Case> cases;
  for (const Operation& op : kOperations)
    for (const FileSystem& f : kFileSystems) cases.push_back({&op, &f});
  return cases;
}

class PowerCut : public ::testing::TestWithParam<Case> {};

TEST_P(PowerCut, EveryCutEndsTruthfulAndSettled) {
  const Operation& op = *GetParam().op;
  const FileSystem& kind = *GetParam().file_system;
  if (auto why = cannot_cut(kind)) GTEST_SKIP() << "power cuts skipped: " << *why;
  LoopMount mount(kind);
  if (!mount.ready()) GTEST_SKIP() << "power cuts skipped: could not make and mount a " << kind.name << " loop image";

  const fs::path root = mount.point() / "root";
  InstallFixture f(root);
  op.prepare(f);
  if (HasFatalFailure()) return;
  const fs::path template_root = f.scratch / "template";
  ASSERT_TRUE(tool({"cp", "-a", root.string(), template_root.string()}, f.scratch / "tool.out"));
  const fs::path report = f.scratch / "step.txt";
  const std::vector<std::string> before = record_untrue(root, op.content_follows_record);

  int cuts = 0, untruthful = 0, unsettled = 0;
  std::vector<std::string> failures;
  for (unsigned n = 1;; ++n) {
    fs::remove_all(root);
    ASSERT_TRUE(tool({"cp", "-a", template_root.string(), root.string()}, f.scratch / "tool.out"));
    ASSERT_TRUE(mount.flush());
    fs::remove(report);
    std::vector<std::string> argv{kInvoke, op.command};
    if (op.args != "{}") argv.push_back(op.args);
    const pid_t pid = crash::start(argv, f.scratch / "run.out",
                                   {"LD_PRELOAD=" + std::string(QUOR_STEP_STOP_LIB),
                                    "QUOR_STEP_STOP_UNDER=" + mount.point().string(),
                                    "QUOR_STEP_STOP_AT=" + std::to_string(n), "QUOR_STEP_STOP_REPORT=" + report.string()});
    ASSERT_GT(pid, 0);
    const Ended ended = wait_stopped_or_ended(pid);
    // Past the last step the run answered; the power goes once more, after the answer.
    if (!ended.stopped) {
      ASSERT_EQ(ended.status, 0) << testkit::read_file(f.scratch / "run.out");
    }
    ASSERT_TRUE(mount.cut()) << "the shutdown call failed on " << kind.name;
    if (ended.stopped) kill_and_reap(pid);
    ASSERT_TRUE(mount.unmount()) << "could not unmount " << mount.point();
    ASSERT_TRUE(mount.mount()) << "could not mount " << mount.device() << " again";
    ++cuts;

    std::string point = ended.stopped ? testkit::read_file(report) : "after the answer";
    while (!point.empty() && point.back() == '\n') point.pop_back();
    const Verdict v = judge(op, root, before);
    untruthful += !v.untruthful.empty();
    unsettled += !v.unsettled.empty();
    if (!v.untruthful.empty() || !v.unsettled.empty()) {
      std::string line = point + ":";
      for (const auto& w : v.untruthful) line += " [untruthful] " + w + ";";
      for (const auto& w : v.unsettled) line += " [unsettled] " + w + ";";
      failures.push_back(std::move(line));
    }
    if (!ended.stopped || n > 2000) break;
  }
  std::printf("power cut %s on %s: %d cuts, %d untruthful, %d unsettled\n", op.name, kind.name, cuts, untruthful,
              unsettled);
  EXPECT_GT(cuts, 1);
  EXPECT_THAT(failures, ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Runs, PowerCut, ::testing::ValuesIn(all_cases()), [](const auto& info) {
  return std::string(info.param.op->name) + "_" + info.param.file_system->name;
});

}  // namespace
