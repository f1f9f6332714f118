// Real quor-invoke runs (a first install, an update, a repair, PLAY's roll-back) killed with
// SIGKILL by strace at every rename, every fsync and fdatasync and a sample of writes. On a copy
// of each killed install root, every command a start or a player can issue first is run against
// a good server: its answer must be true of the disk, nothing outside the root may change, and
// the next check and run must settle the root at the served release with the live tree and the
// previous tree matching their records. Copies are independent, so they run on every core.
// Prints, per first command, how many kill points it was tried after, how often its answer was
// truthful and how often the root settled afterwards.
#include <sys/prctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "crash/first_commands.h"
#include "support/base64.h"
#include "support/install_fixture.h"
#include "support/launcher_feed.h"
#include "support/tls_server.h"

namespace {

namespace fs = std::filesystem;
using crash::Exit;
using crash::Files;
using testkit::InstallFixture;
using testkit::ReleaseSpec;

const std::string kInvoke = std::string(QUOR_BIN_DIR) + "/quor-invoke";

// Every release's game ends at once, so PLAY of a version not yet proven good rolls it back.
ReleaseSpec release(int v) {
  ReleaseSpec spec = testkit::numbered_release(v);
  spec.tree_files[0].bytes = crash::game_program(spec.game_version, v == 1 ? 0 : 3, spec.tree_files[0].bytes.size());
  return spec;
}
const ReleaseSpec kOld = release(1), kNew = release(2);

bool strace_usable() {
  static const bool usable = [] {
    testkit::ScratchDir scratch;
    return crash::spawn({"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=none", "true"}, scratch / "out")
               .status == 0;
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

Exit invoke(const fs::path& root, const std::vector<std::string>& args, const fs::path& out,
            const std::vector<std::string>& env = {}) {
  std::vector<std::string> argv{kInvoke};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> own{"QUOR_INSTALL_ROOT=" + root.string()};
  own.insert(own.end(), env.begin(), env.end());
  return crash::spawn(argv, out, own);
}

void install(InstallFixture& f, const ReleaseSpec& spec) {
  f.publish(spec);
  const Exit done = invoke(f.root(), {"install_update"}, f.scratch / "out.txt");
  ASSERT_EQ(done.status, 0) << done.out;
}

// Both releases installed one after the other: 2.0.0 live, 1.0.0 kept for roll-back.
void install_both(InstallFixture& f) {
  install(f, kOld);
  install(f, kNew);
}

const std::vector<std::string> kPlay{"launch_and_watch", R"({"args":[]})"};

struct Scenario {
  const char* name;
  std::vector<std::string> killed;  // the command killed at every point
  // Brings the install root to where the killed command starts from; the CDN serves kNew after it.
  std::function<void(InstallFixture&)> prepare;
  // Trees that may be left as the retained previous version once the root has settled.
  std::vector<Files> previous_trees;
  // The run that settles the root after the first command: REPAIR where files were damaged by
  // hand, since only it looks at the live files of a recorded release.
  std::string settle = "install_update";
  // Whether the prepared root holds files damaged by hand, which the record cannot tell of.
  bool damaged_by_hand = false;
  // Lays out what the killed command works on beside the root in a kill point's folder, and
  // answers the environment the killed command needs for it.
  std::function<std::vector<std::string>(const fs::path&)> beside_root;
};

// The launcher's own update to 0.8.0, signed with minisign and served over TLS: the bundle it
// replaces lies beside the install root of each kill point.
struct LauncherUpdate {
  static LauncherUpdate* get() {
    static LauncherUpdate* offer = [] {
      auto* made = new LauncherUpdate();
      return made->ready ? made : nullptr;
    }();
    return offer;
  }
  std::vector<std::string> lay_out_old_bundle(const fs::path& dir) const {
    const fs::path bundle = dir / "apps/quorvander-launcher";
    for (const auto& [path, bytes] : Files{{"quorvander-launcher", "old launcher"}, {"share/version.txt", "0.7.1"}}) {
      fs::create_directories((bundle / path).parent_path());
      testkit::write_file(bundle / path, bytes);
    }
    ::chmod((bundle / "quorvander-launcher").c_str(), 0755);
    return {"QUOR_TEST_UPDATER_ENDPOINT=" + server.url("/launcher/{{target}}/{{arch}}/latest.json"),
            "QUOR_TEST_UPDATER_PUBKEY=" + public_key, "QUOR_TEST_UPDATER_CA=" + server.ca_file().string(),
            "QUOR_TEST_UPDATER_BUNDLE=" + bundle.string()};
  }

 private:
  LauncherUpdate() {
    auto run = [&](const std::vector<std::string>& args) { return crash::spawn(args, scratch / "out.txt").status == 0; };
    const fs::path src = scratch / "src/quorvander-launcher";
    fs::create_directories(src / "share/ui");
    testkit::write_file(src / "quorvander-launcher", "#!/bin/sh\nexit 0\n");
    ::chmod((src / "quorvander-launcher").c_str(), 0755);
    testkit::write_file(src / "share/version.txt", "0.8.0");
    testkit::write_file(src / "share/ui/ui.dat", std::string(300'000, 'u'));
    const std::string archive = (scratch / "update.tar.gz").string(), pub = (scratch / "key.pub").string(),
                      sec = (scratch / "key.sec").string();
    ready = run({"minisign", "-v"}) &&
            run({"tar", "-czf", archive, "-C", (scratch / "src").string(), "quorvander-launcher"}) &&
            run({"minisign", "-G", "-W", "-p", pub, "-s", sec}) && run({"minisign", "-S", "-s", sec, "-m", archive});
    if (!ready) return;
    const auto base64 = [](const std::string& bytes) {
      return support::base64_encode(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
    };
    public_key = base64(testkit::read_file(pub));
    server.serve("/update.tar.gz", {200, testkit::read_file(archive)});
    server.serve(testkit::launcher_endpoint_path(),
                 {200,
                  nlohmann::json({{"version", "0.8.0"},
                                  {"url", server.url("/update.tar.gz")},
                                  {"signature", base64(testkit::read_file(archive + ".minisig"))}})
                      .dump(),
                  "application/json"});
  }
  testkit::ScratchDir scratch;
  testkit::TlsServer server;
  std::string public_key;
  bool ready = false;
};

const Scenario kScenarios[] = {
    {.name = "FirstInstall",
     .killed = {"install_update"},
     .prepare = [](InstallFixture& f) { f.publish(kNew); },
     .previous_trees = {}},
    {.name = "Update",
     .killed = {"install_update"},
     .prepare =
         [](InstallFixture& f) {
           install(f, kOld);
           f.publish(kNew);
         },
     .previous_trees = {testkit::expected_files(kOld.tree_files)}},
    {.name = "Repair",
     .killed = {"repair_install"},
     .prepare =
         [](InstallFixture& f) {
           install_both(f);
           testkit::damage_install(f, kNew);
         },
     // A repair within one version keeps the older release's tree as the previous one.
     .previous_trees = {testkit::expected_files(kOld.tree_files)},
     .settle = "repair_install",
     .damaged_by_hand = true},
    {.name = "RollBack",
     .killed = kPlay,
     .prepare = install_both,
     .previous_trees = {testkit::expected_files(kOld.tree_files)}},
    // The launcher updating itself beside an installed game: its bundle, half replaced, must
    // stay as the kill left it whatever the game's commands do.
    {.name = "SelfUpdate",
     .killed = {"apply_launcher_update"},
     .prepare = install_both,
     .previous_trees = {testkit::expected_files(kOld.tree_files)},
     .beside_root = [](const fs::path& dir) { return LauncherUpdate::get()->lay_out_old_bundle(dir); }},
};

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.insert(entry.path().filename().string());
  return names;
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

// Everything a run that answered the served release must have left; answers what is wrong.
std::vector<std::string> judge_run(const fs::path& root, const Exit& run, const std::vector<Files>& allowed_previous) {
  const std::string answer = crash::last_line(run.out);
  if (run.status != 0 || !answer.starts_with(R"({"cancelled":false,"version":")" + kNew.game_version + "\""))
    return {"the run answered " + answer};
  std::vector<std::string> wrong;
  if (auto d = difference(InstallFixture::files_under(root / "content"), testkit::expected_files(kNew.content));
      !d.empty())
    wrong.push_back("content differs from the release:" + d);
  const fs::path live = root / "game" / kNew.tree_root;
  if (!fs::is_directory(live)) {
    wrong.push_back("no live tree");
  } else {
    if (auto d = difference(InstallFixture::files_under(live), testkit::expected_files(kNew.tree_files)); !d.empty())
      wrong.push_back("live tree differs from the release:" + d);
    if ((fs::status(live / "Contents/MacOS/Quorvander").permissions() & fs::perms::all) != static_cast<fs::perms>(0755))
      wrong.push_back("game executable lost its mode");
  }
  if (crash::recorded_version(root) != kNew.game_version) wrong.push_back("installed state does not name 2.0.0");

  std::set<std::string> game = names_in(root / "game");
  game.erase(kNew.tree_root);
  if (game.erase(kNew.tree_root + ".prev")) {
    const auto prev = InstallFixture::files_under(root / "game" / (kNew.tree_root + ".prev"));
    if (std::find(allowed_previous.begin(), allowed_previous.end(), prev) == allowed_previous.end())
      wrong.push_back("the retained previous tree is not a whole release (" + std::to_string(prev.size()) + " files)");
  }
  for (const auto& stray : game) wrong.push_back("stray " + stray + " beside the live tree");
  for (auto& w : crash::tree_and_record_disagree(root)) wrong.push_back(std::move(w));

  const std::set<std::string> expected{"content", "game", "install.lock", "installed-manifest.json",
                                       "installed-manifest.prev.json", "installed.json", "pending-manifest.json",
                                       "pending-manifest.json.sig"};
  for (const auto& name : names_in(root))
    if (!expected.contains(name)) wrong.push_back("stray " + name + " in the install root");
  return wrong;
}

// One copy of a killed root: its folder holds the root, the game's trace and a neighbour that
// nothing may touch.
struct Copy {
  fs::path dir;
  fs::path root() const { return dir / "root"; }
  fs::path ran() const { return dir / "ran.txt"; }
  fs::path out() const { return dir / "out.txt"; }
  Exit run(const std::vector<std::string>& args) const {
    return invoke(root(), args, out(), {"QUOR_TEST_GAME_RAN=" + ran().string()});
  }
};

// The answer as a JSON object (an empty one when it is not).
nlohmann::json answer_json(const Exit& e) {
  auto j = nlohmann::json::parse(crash::last_line(e.out), nullptr, /*allow_exceptions=*/false);
  return j.is_object() || j.is_number() ? j : nlohmann::json::object();
}
std::string state_of(const nlohmann::json& j) { return j.is_object() ? j.value("state", "") : ""; }

void add(std::vector<std::string>& to, std::vector<std::string> more) {
  for (auto& m : more) to.push_back(std::move(m));
}

// The version the started game wrote, once it has ended.
std::string game_that_ran(const Copy& copy, const nlohmann::json& pid) {
  if (pid.is_number_integer()) crash::wait_for_orphan(static_cast<pid_t>(pid.get<long>()));
  return crash::last_line(testkit::read_file(copy.ran()));
}

// Where the disk differs from its record, leaving out what the player had damaged by hand before
// the killed run (only REPAIR looks for that) and the newer content a roll-back keeps.
std::vector<std::string> differs(const fs::path& root, const std::set<std::string>& damaged_before) {
  const std::optional<Files> kept = crash::recorded_version(root) == kOld.game_version
                                        ? std::optional(testkit::expected_files(kNew.content))
                                        : std::nullopt;
  std::vector<std::string> out = crash::disk_differs_from_record(root, kept);
  std::erase_if(out, [&](const std::string& w) { return damaged_before.contains(w); });
  return out;
}

bool journal_says_committing(const fs::path& root) {
  const auto j = nlohmann::json::parse(testkit::read_file(root / "journal.json"), nullptr, false);
  return j.is_object() && j.value("phase", "") == "committing";
}

// What is false in the answer of the first command, judged against the disk it left.
std::vector<std::string> untruths(const std::string& command, const Exit& first, const Copy& copy,
                                  const Scenario& s, const std::set<std::string>& damaged_before) {
  const std::string answer = crash::last_line(first.out);
  const nlohmann::json j = answer_json(first);
  const fs::path root = copy.root();
  std::vector<std::string> wrong;
  auto consistent = [&](const std::string& claim) {
    for (auto& w : differs(root, damaged_before)) wrong.push_back(claim + " over a disk that differs: " + w);
  };
  if (command == "get_status") {
    if (first.status != 0) return {"rejected: " + answer};
    if (state_of(j) == "ready") consistent("ready");
  } else if (command == "check_for_update") {
    if (first.status != 0) return {"rejected: " + answer};
    if (state_of(j) == "ready") {
      consistent("up to date");
      if (crash::recorded_version(root) != kNew.game_version) wrong.push_back("up to date while not at 2.0.0");
    }
    const auto installed = j.is_object() && j.contains("installedVersion") && j["installedVersion"].is_string()
                               ? std::optional(j["installedVersion"].get<std::string>())
                               : std::nullopt;
    if (installed != crash::recorded_version(root)) wrong.push_back("installedVersion is not the recorded one");
  } else if (command == s.settle) {
    add(wrong, judge_run(root, first, s.previous_trees));
  } else if (command == "install_update" || command == "repair_install") {
    // The other run: it need not heal what only the settling run looks for, but what it answers
    // must hold.
    if (first.status != 0 || !answer.starts_with(R"({"cancelled":false,"version":")" + kNew.game_version + "\""))
      return {"the run answered " + answer};
    consistent("installed");
  } else if (command == "launch_and_watch" || command == "launch_game") {
    if (first.status != 0) {
      // Refusing to start is true when the disk cannot be played as recorded, or when a run began
      // changing live files and did not record its release (only it knows how far it came).
      if (differs(root, {}).empty() && !journal_says_committing(root))
        wrong.push_back("refused a playable install: " + answer);
      return wrong;
    }
    const nlohmann::json pid = command == "launch_game" || !j.is_object() ? j : j.value("pid", nlohmann::json());
    const std::string ran = game_that_ran(copy, pid);
    const auto restored = command == "launch_and_watch" && j.is_object() && j.contains("rolledBackTo") && j["rolledBackTo"].is_string()
                              ? std::optional(j["rolledBackTo"].get<std::string>())
                              : std::nullopt;
    if (ran.empty()) wrong.push_back("answered a start, but no game ran");
    // launch_game starts whatever game the root holds and answers only its process: it claims
    // nothing about the record.
    if (command == "launch_game") return wrong;
    if (restored) {
      if (crash::recorded_version(root) != restored) wrong.push_back("rolled back to " + *restored + " unrecorded");
      std::set<std::string> game = names_in(root / "game");
      game.erase(kOld.tree_root);
      for (const auto& stray : game) wrong.push_back("stray " + stray + " beside the rolled-back tree");
      if (ran == *restored) wrong.push_back("rolled back away from the version it did not start");
    } else if (ran != crash::recorded_version(root)) {
      wrong.push_back("started " + ran + " under the record of " + crash::recorded_version(root).value_or("nothing"));
    }
    consistent(restored ? "rolled back" : "started the game");
  }
  return wrong;
}

// The next check and run bring the root to the served release, both trees matching their records.
std::vector<std::string> unsettled(const Copy& copy, const Scenario& s) {
  const Exit check = copy.run({"check_for_update"});
  if (check.status != 0) return {"the next check was rejected: " + crash::last_line(check.out)};
  std::vector<std::string> wrong = judge_run(copy.root(), copy.run({s.settle}), s.previous_trees);
  const Exit status = copy.run({"get_status"});
  if (state_of(answer_json(status)) != "ready")
    wrong.push_back("get_status after the run answered " + crash::last_line(status.out));
  return wrong;
}

const std::vector<std::vector<std::string>> kFirstCommands{
    {"get_status"}, {"check_for_update"}, {"install_update"}, {"repair_install"}, kPlay, {"launch_game", R"({"args":[]})"},
};

struct Counts {
  int tried = 0, truthful = 0, settled = 0;
};

// Jobs that may add jobs; wait() returns when none is left.
class Pool {
 public:
  explicit Pool(unsigned workers) {
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
  }
  ~Pool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
  }
  void add(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      ++unfinished_;
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return unfinished_ == 0; });
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
      std::lock_guard lock(mutex_);
      if (--unfinished_ == 0) idle_.notify_all();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<std::function<void()>> jobs_;
  std::size_t unfinished_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

unsigned workers() {
  if (const char* jobs = std::getenv("QUOR_TEST_JOBS"); jobs && std::atoi(jobs) > 0)
    return static_cast<unsigned>(std::atoi(jobs));
  return std::max(1u, std::thread::hardware_concurrency());
}

// One killed root: the first commands are tried one after another on copies of it, and none of
// them may touch it (a record that names it by its absolute path would).
struct KilledRoot {
  std::string point;
  fs::path dir;
  fs::path root() const { return dir / "root"; }
  fs::path pristine() const { return dir / "pristine"; }
};

void PrintTo(const Scenario& c, std::ostream* os) { *os << c.name; }

class KillPoints : public ::testing::TestWithParam<Scenario> {};

TEST_P(KillPoints, EveryFirstCommandAfterEveryKillIsTruthfulAndSettles) {
  if (!strace_usable()) GTEST_SKIP() << "strace cannot trace here (ptrace not permitted)";
  // The games that quor-invoke leaves running come back to this process, which waits for them.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const Scenario& s = GetParam();
  if (s.beside_root && !LauncherUpdate::get()) GTEST_SKIP() << "minisign is not installed";
  InstallFixture f;
  testkit::publish_release(f.cdn(), kOld, f.key);
  testkit::publish_release(f.cdn(), kNew, f.key);
  s.prepare(f);
  if (HasFatalFailure()) return;
  const fs::path template_root = f.scratch / "template", work = f.scratch / "work";
  ASSERT_EQ(crash::spawn({"cp", "-a", f.root().string(), template_root.string()}, f.scratch / "out.txt").status, 0);
  fs::create_directories(work);
  const Files outside_before = crash::snapshot(f.scratch / "home");
  const std::vector<std::string> damage =
      s.damaged_by_hand ? crash::disk_differs_from_record(template_root) : std::vector<std::string>{};
  const std::set<std::string> damaged_before(damage.begin(), damage.end());

  std::mutex mutex;
  std::vector<Counts> counts(kFirstCommands.size());
  std::vector<std::string> failures;
  int tried = 0;
  auto fail = [&](std::string text) {
    std::lock_guard lock(mutex);
    failures.push_back(std::move(text));
  };
  Pool pool(workers());

  auto first_command = [&](const KilledRoot& killed, std::size_t c) {
    const std::string& command = kFirstCommands[c][0];
    const Copy copy{killed.dir.parent_path() / (killed.dir.filename().string() + "-" + command)};
    fs::create_directories(copy.dir / "Documents");
    testkit::write_file(copy.dir / "Documents/notes.txt", "the player's own");
    const Files neighbours = crash::snapshot(copy.dir);
    const Files killed_before = crash::snapshot(killed.dir);
    crash::spawn({"cp", "-a", killed.root().string(), copy.root().string()}, copy.out());

    const Exit first = copy.run(kFirstCommands[c]);
    std::vector<std::string> wrong = untruths(command, first, copy, s, damaged_before);
    const bool truthful = wrong.empty();
    Files after = crash::snapshot(copy.dir);
    std::erase_if(after, [](const auto& entry) {
      return entry.first == "root" || entry.first.starts_with("root/") || entry.first == "ran.txt" ||
             entry.first == "out.txt";
    });
    std::vector<std::string> outside;
    if (after != neighbours) outside.push_back("a file beside the install root changed");
    // The root it was copied from must stay as the kill left it, through the settling runs too.
    auto untouched = [&](std::vector<std::string>& wrong) {
      if (crash::snapshot(killed.dir) == killed_before) return;
      wrong.push_back("the root it was copied from or what lies beside it changed");
      std::error_code ignored;
      fs::remove_all(killed.root(), ignored);
      crash::spawn({"cp", "-a", killed.pristine().string(), killed.root().string()}, copy.out());
      for (const auto& [path, bytes] : killed_before)
        if (!path.starts_with("root") && !path.starts_with("pristine") && bytes != "/") {
          fs::create_directories((killed.dir / path).parent_path());
          testkit::write_file(killed.dir / path, bytes);
        }
    };
    untouched(outside);
    std::vector<std::string> not_settled = unsettled(copy, s);
    untouched(not_settled);
    {
      std::lock_guard lock(mutex);
      Counts& n = counts[c];
      ++n.tried;
      n.truthful += truthful && outside.empty();
      n.settled += not_settled.empty();
    }
    for (const auto& w : wrong) fail(killed.point + ", first " + command + ": " + w);
    for (const auto& w : outside) fail(killed.point + ", first " + command + ": " + w);
    for (const auto& w : not_settled) fail(killed.point + ", after " + command + ": " + w);
    std::error_code ignored;
    fs::remove_all(copy.dir, ignored);
  };

  auto kill_all = [&](const KillKind& kind) {
    for (unsigned n = 1; n <= 2000; n = kind.sampled ? next_sample(n) : n + 1) {
      const std::string point = std::string(kind.syscalls) + " #" + std::to_string(n);
      const KilledRoot killed{point, work / (std::string(kind.syscalls) + "-" + std::to_string(n))};
      fs::create_directories(killed.dir);
      crash::spawn({"cp", "-a", template_root.string(), killed.root().string()}, killed.dir / "out.txt");
      std::vector<std::string> traced{"strace", "-f", "-qq", "-o", "/dev/null", "-e",
                                      std::string("trace=") + kind.syscalls, "-e",
                                      std::string("inject=") + kind.syscalls + ":signal=SIGKILL:when=" +
                                          std::to_string(n),
                                      kInvoke};
      traced.insert(traced.end(), s.killed.begin(), s.killed.end());
      std::vector<std::string> env{"QUOR_INSTALL_ROOT=" + killed.root().string()};
      if (s.beside_root) add(env, s.beside_root(killed.dir));
      const Exit run = crash::spawn(traced, killed.dir.parent_path() / (killed.dir.filename().string() + ".out"), env);
      fs::remove(killed.dir.parent_path() / (killed.dir.filename().string() + ".out"));
      if (!run.killed) {
        // Past the last such call: the run went through untouched.
        if (run.status != 0) fail(point + ": the untouched run answered " + crash::last_line(run.out));
        std::error_code ignored;
        fs::remove_all(killed.dir, ignored);
        return;
      }
      {
        std::lock_guard lock(mutex);
        ++tried;
      }
      crash::spawn({"cp", "-a", killed.root().string(), killed.pristine().string()}, killed.dir / "out.txt");
      fs::remove(killed.dir / "out.txt");
      // Kills of one kind come one after another; the six commands after each run beside them.
      pool.add([&first_command, killed] {
        for (std::size_t c = 0; c < kFirstCommands.size(); ++c) first_command(killed, c);
        std::error_code ignored;
        fs::remove_all(killed.dir, ignored);
      });
    }
  };
  for (const KillKind& kind : kKinds) pool.add([&kill_all, &kind] { kill_all(kind); });
  pool.wait();

  std::printf("%s: %d kill points tried\n", s.name, tried);
  for (std::size_t c = 0; c < kFirstCommands.size(); ++c)
    std::printf("  first %-16s tried %3d  truthful %3d  settled %3d\n", kFirstCommands[c][0].c_str(),
                counts[c].tried, counts[c].truthful, counts[c].settled);
  std::fflush(stdout);
  EXPECT_GT(tried, 0);
  EXPECT_EQ(crash::snapshot(f.scratch / "home"), outside_before) << "files outside the install roots changed";
  std::sort(failures.begin(), failures.end());
  for (const auto& failure : failures) ADD_FAILURE() << failure;
}

INSTANTIATE_TEST_SUITE_P(Runs, KillPoints, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
