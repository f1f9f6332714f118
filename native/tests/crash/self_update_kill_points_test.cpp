// The launcher's own update, killed with SIGKILL by strace at every rename, every flush and a
// sample of writes while it unpacks and swaps its bundle, then applied again: the bundle must be
// the new one, whole, with nothing beside it but the old one (kept until the new program runs)
// and the record of the version applied.
#include <fcntl.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/base64.h"
#include "support/install_fixture.h"
#include "support/launcher_feed.h"
#include "support/scratch_dir.h"
#include "support/tls_server.h"

// POSIX leaves this declaration to the program. run() hands it to the child, which so gets the
// environment as it stands at the moment of the spawn.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// How a finished program ended. `killed` is true for SIGKILL alone, and `status` is set by a
// normal exit alone, so a failed spawn or another signal reads as not killed with status -1, which
// no check for 0 accepts.
struct Ran {
  bool killed = false;
  int status = -1;
  std::string out, err;
};

// Runs a program found through PATH, waits for its end and reads back both streams. The two output
// files have fixed names and are truncated by the next call, so their text is copied into the
// result before returning.
Ran run(const std::vector<std::string>& args, const fs::path& scratch) {
  // posix_spawnp wants mutable char pointers, hence the copy. The pointers stay valid because
  // `text` is not changed once they are taken.
  std::vector<std::string> text = args;
  std::vector<char*> argv;
  for (auto& a : text) argv.push_back(a.data());
  argv.push_back(nullptr);
  const fs::path out = scratch / "run.out", err = scratch / "run.err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Ran ran;
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid) {
      // strace ends itself with the signal that ended the program it started, so a SIGKILL
      // injected into the updater shows here as strace's own end.
      ran.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
      if (WIFEXITED(status)) ran.status = WEXITSTATUS(status);
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  ran.out = testkit::read_file(out);
  ran.err = testkit::read_file(err);
  return ran;
}

std::string base64_of(const std::string& bytes) {
  return support::base64_encode(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

// old-only.dat has no counterpart in the new bundle: an update that unpacked over the old folder
// instead of replacing it would leave the file behind and fail the comparison.
const Files kOldBundle = {{"quorvander-launcher", "old launcher"},
                          {"share/version.txt", "0.7.1"},
                          {"share/old-only.dat", "gone after the update"}};
// The nested share/ui folder is new in this bundle, and the large file makes a half-written copy
// show up as different bytes.
const Files kNewBundle = {{"quorvander-launcher", "new launcher"},
                          {"share/version.txt", "0.8.0"},
                          {"share/ui/ui.dat", std::string(300'000, 'u')}};

// Adds or overwrites files but removes none, so a caller that needs exactly these files must clear
// the folder first.
void lay_out(const fs::path& folder, const Files& files) {
  for (const auto& [path, bytes] : files) {
    fs::create_directories((folder / path).parent_path());
    testkit::write_file(folder / path, bytes);
  }
}

// The launcher's bundle with an update to 0.8.0 on offer, signed and served by the real tools.
class SelfUpdateKillPoints : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tracing `true` with no system call selected tests only whether strace can attach. A missing
    // strace gives status -1 and skips as well.
    if (run({"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=none", "true"}, scratch.path()).status != 0)
      GTEST_SKIP() << "strace cannot trace here (ptrace not permitted)";
    if (run({"minisign", "-v"}, scratch.path()).status != 0) GTEST_SKIP() << "minisign is not installed";

    const fs::path src = scratch / "src";
    // The archive holds one top folder named like the bundle, because tar is told to start from
    // `src`.
    lay_out(src / "quorvander-launcher", kNewBundle);
    ::chmod((src / "quorvander-launcher/quorvander-launcher").c_str(), 0755);
    ASSERT_EQ(run({"tar", "-czf", (scratch / "update.tar.gz").string(), "-C", src.string(), "quorvander-launcher"},
                  scratch.path()).status, 0);
    // -W makes a key without a password; otherwise minisign would stop to ask for one here and
    // again when signing.
    ASSERT_EQ(run({"minisign", "-G", "-W", "-p", (scratch / "key.pub").string(), "-s", (scratch / "key.sec").string()},
                  scratch.path()).status, 0);
    // Writes the signature beside the archive, as update.tar.gz.minisig, which the served JSON
    // carries in base64.
    ASSERT_EQ(run({"minisign", "-S", "-s", (scratch / "key.sec").string(), "-m", (scratch / "update.tar.gz").string()},
                  scratch.path()).status, 0);
    const std::string archive = testkit::read_file(scratch / "update.tar.gz");
    server.serve("/update.tar.gz", {200, archive});
    server.serve(testkit::launcher_endpoint_path(),
                 {200,
                  nlohmann::json({{"version", "0.8.0"},
                                  {"url", server.url("/update.tar.gz")},
                                  {"signature", base64_of(testkit::read_file(scratch / "update.tar.gz.minisig"))}})
                      .dump(),
                  "application/json"});
    // The double braces are literal text in this plain string. Once the program under test has
    // filled them in, the address must match the path served above.
    env.set("QUOR_TEST_UPDATER_ENDPOINT", server.url("/launcher/{{target}}/{{arch}}/latest.json"));
    env.set("QUOR_TEST_UPDATER_PUBKEY", base64_of(testkit::read_file(scratch / "key.pub")));
    env.set("QUOR_TEST_UPDATER_CA", server.ca_file().string());
    env.set("QUOR_TEST_UPDATER_BUNDLE", bundle.string());
    env.set_home((scratch / "home").string());
    fs::create_directories(scratch / "home");
  }

  // Members are built in this order: `apps` needs `scratch`, and `bundle` needs `apps`.
  // Destruction runs backwards, so the scratch folder outlives the server and the environment
  // settings.
  testkit::ScratchDir scratch;
  const fs::path apps = scratch / "apps", bundle = apps / "quorvander-launcher";
  const std::string invoke = std::string(QUOR_BIN_DIR) + "/quor-invoke";
  testkit::TlsServer server;
  testkit::ScopedEnv env;
};

TEST_F(SelfUpdateKillPoints, EveryKilledSwapIsFinishedByTheNextApply) {
  struct Kind {
    const char* syscalls;
    bool sampled;
  };
  // One kind per run, so that n counts calls of that kind alone. A kind the updater does not use
  // simply finishes at n = 1 and adds no kill point.
  const Kind kinds[] = {{"rename", false}, {"renameat", false}, {"renameat2", false},
                        {"fsync", false},  {"fdatasync", false}, {"write", true}};
  int tried = 0, healed = 0;
  std::vector<std::string> failures;
  for (const Kind& kind : kinds) {
    // Sampled kinds step by a growing gap (1, 2, 4, 7, 11, 17, ...), the others by one. The loop
    // normally ends at the break below; 2000 is only a ceiling.
    for (unsigned n = 1; n <= 2000; n = kind.sampled ? n + 1 + n / 2 : n + 1) {
      // Clears the kept bundle and the version record of the last round too, since a leftover
      // record would make this round's update count as already applied.
      fs::remove_all(apps);
      lay_out(bundle, kOldBundle);
      const Ran killed =
          run({"strace", "-f", "-qq", "-o", "/dev/null", "-e", std::string("trace=") + kind.syscalls, "-e",
               std::string("inject=") + kind.syscalls + ":signal=SIGKILL:when=" + std::to_string(n), invoke,
               "apply_launcher_update"},
              scratch.path());
      // No kill means that n is past the last call of this kind. The run was then a complete
      // update and must have succeeded; a failure is noted and the next kind still gets its turn.
      if (!killed.killed) {
        EXPECT_EQ(killed.status, 0) << kind.syscalls << " #" << n << ": " << killed.out << killed.err;
        break;
      }
      ++tried;
      const std::string point = std::string(kind.syscalls) + " #" + std::to_string(n);
      std::vector<std::string> wrong;
      // Whatever starts first after the cut (the player starting the launcher, a check, an
      // apply) finds a whole bundle in place: the old one or the new one.
      const auto in_place = testkit::InstallFixture::files_under(bundle);
      if (in_place != kOldBundle && in_place != kNewBundle) wrong.push_back("the bundle in place is neither whole");
      const Ran again = run({invoke, "apply_launcher_update"}, scratch.path());
      // Killed once the version was recorded, the update counts as applied and is not repeated.
      const bool restarted = again.err.find("{\"restart\":true,") != std::string::npos;
      const bool refused = again.out.find("launcher update 0.8.0 was the last one applied") != std::string::npos;
      // Exactly one of the two must hold: a restart announced on stderr, or a refusal on stdout
      // because the version is already recorded. Both or neither is wrong, and either way the exit
      // status must be 0.
      if (again.status != 0 || restarted == refused) wrong.push_back("the second apply did not restart: " + again.out);
      if (testkit::InstallFixture::files_under(bundle) != kNewBundle) wrong.push_back("the bundle is not the new one");
      // The new bundle is accepted here too: if the kill came after the swap but before the
      // record, the second apply can set aside a bundle that is already new.
      const auto kept = testkit::InstallFixture::files_under(apps / ".quorvander-launcher.previous");
      if (kept != kOldBundle && kept != kNewBundle) wrong.push_back("the kept bundle is neither the old nor the new");
      // What remains after taking out the three expected names is litter, such as a half-unpacked
      // update folder.
      std::set<std::string> beside;
      for (const auto& entry : fs::directory_iterator(apps)) beside.insert(entry.path().filename().string());
      for (const char* ours : {"quorvander-launcher", ".quorvander-launcher.previous", ".quorvander-launcher.applied"})
        beside.erase(ours);
      for (const auto& stray : beside) wrong.push_back("stray " + stray + " beside the bundle");
      if (wrong.empty()) {
        ++healed;
      } else {
        for (const auto& w : wrong) failures.push_back(point + ": " + w);
      }
    }
  }
  std::printf("SelfUpdate: %d kill points tried, %d recovered\n", tried, healed);
  // Without this the test would pass if no injection ever fired.
  EXPECT_GT(tried, 0);
  EXPECT_THAT(failures, ::testing::IsEmpty());
}

// Every file of the unpacked bundle, and its folders, reach the disk before the swap makes it
// the launcher: a power cut right after the swap must not leave a bundle of empty files.
TEST_F(SelfUpdateKillPoints, TheNewBundleIsOnDiskBeforeItsSwap) {
  lay_out(bundle, kOldBundle);
  const fs::path trace = scratch / "trace.txt";
  // -y prints the path behind each descriptor, as in fsync(5</path>), which is what lets the
  // flushed files be named below.
  const Ran applied = run({"strace", "-f", "-qq", "-y", "-o", trace.string(), "-e",
                           "trace=fsync,fdatasync,rename,renameat,renameat2", invoke, "apply_launcher_update"},
                          scratch.path());
  ASSERT_EQ(applied.status, 0) << applied.out << applied.err;
  ASSERT_EQ(testkit::InstallFixture::files_under(bundle), kNewBundle);

  // Paths flushed before the first rename that names the bundle, relative to the unpacked folder.
  std::set<std::string> flushed;
  bool swapped = false;
  std::istringstream lines(testkit::read_file(trace));
  for (std::string line; !swapped && std::getline(lines, line);) {
    // The closing quote makes the path end there, so names that merely begin with the bundle's do
    // not match. Moving the old bundle away counts as well as moving the new one in.
    if (line.find("rename") != std::string::npos && line.find(bundle.string() + "\"") != std::string::npos) {
      swapped = true;
    } else if (line.find("fsync(") != std::string::npos || line.find("fdatasync(") != std::string::npos) {
      // A path ending in /.quorvander-launcher.update-7/share/ui is kept as "share/ui", and the
      // unpacked folder itself as ".". Flushes elsewhere are ignored.
      const auto open = line.find('<'), close = line.find('>', open);
      const std::string path = line.substr(open + 1, close - open - 1);
      const std::string marker = "/.quorvander-launcher.update-";
      if (const auto at = path.find(marker); at != std::string::npos) {
        const auto slash = path.find('/', at + marker.size());
        flushed.insert(slash == std::string::npos ? "." : path.substr(slash + 1));
      }
    }
  }
  ASSERT_TRUE(swapped) << testkit::read_file(trace);
  // The map lists files only, so the folders are named by hand. The sets must be equal: a missing
  // flush fails, and so does one for a file the bundle does not have.
  std::set<std::string> expected{".", "share", "share/ui"};
  for (const auto& [path, bytes] : kNewBundle) expected.insert(path);
  EXPECT_EQ(flushed, expected);
}

}  // namespace
