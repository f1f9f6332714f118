// The launcher's own update, killed with SIGKILL by strace at every rename, every flush and a
// sample of writes while it unpacks and swaps its bundle, then applied again: the bundle must be
// the new one, whole, with nothing left beside it.
#include <fcntl.h>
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
#include "support/scratch_dir.h"
#include "support/tls_server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

struct Ran {
  bool killed = false;
  int status = -1;
  std::string out, err;
};

Ran run(const std::vector<std::string>& args, const fs::path& scratch) {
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

const Files kOldBundle = {{"Contents/MacOS/QuorvanderLauncher", "old launcher"},
                          {"Contents/Info.plist", "<plist>0.7.1</plist>"},
                          {"Contents/Resources/old-only.dat", "gone after the update"}};
const Files kNewBundle = {{"Contents/MacOS/QuorvanderLauncher", "new launcher"},
                          {"Contents/Info.plist", "<plist>0.8.0</plist>"},
                          {"Contents/Resources/ui.dat", std::string(300'000, 'u')}};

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
    if (run({"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=none", "true"}, scratch.path()).status != 0)
      GTEST_SKIP() << "strace cannot trace here (ptrace not permitted)";
    if (run({"minisign", "-v"}, scratch.path()).status != 0) GTEST_SKIP() << "minisign is not installed";

    const fs::path src = scratch / "src";
    lay_out(src / "Quorvander.app", kNewBundle);
    ASSERT_EQ(run({"tar", "-czf", (scratch / "update.tar.gz").string(), "-C", src.string(), "Quorvander.app"},
                  scratch.path()).status, 0);
    ASSERT_EQ(run({"minisign", "-G", "-W", "-p", (scratch / "key.pub").string(), "-s", (scratch / "key.sec").string()},
                  scratch.path()).status, 0);
    ASSERT_EQ(run({"minisign", "-S", "-s", (scratch / "key.sec").string(), "-m", (scratch / "update.tar.gz").string()},
                  scratch.path()).status, 0);
    const std::string archive = testkit::read_file(scratch / "update.tar.gz");
    server.serve("/update.tar.gz", {200, archive});
    server.serve("/launcher/darwin/x86_64/latest.json",
                 {200,
                  nlohmann::json({{"version", "0.8.0"},
                                  {"url", server.url("/update.tar.gz")},
                                  {"signature", base64_of(testkit::read_file(scratch / "update.tar.gz.minisig"))}})
                      .dump(),
                  "application/json"});
    env.set("QUOR_TEST_UPDATER_ENDPOINT", server.url("/launcher/{{target}}/{{arch}}/latest.json"));
    env.set("QUOR_TEST_UPDATER_PUBKEY", base64_of(testkit::read_file(scratch / "key.pub")));
    env.set("QUOR_TEST_UPDATER_CA", server.ca_file().string());
    env.set("QUOR_TEST_UPDATER_BUNDLE", bundle.string());
    env.set_home((scratch / "home").string());
    fs::create_directories(scratch / "home");
  }

  testkit::ScratchDir scratch;
  const fs::path apps = scratch / "Applications", bundle = apps / "Quorvander.app";
  const std::string invoke = std::string(QUOR_BIN_DIR) + "/quor-invoke";
  testkit::TlsServer server;
  testkit::ScopedEnv env;
};

TEST_F(SelfUpdateKillPoints, EveryKilledSwapIsFinishedByTheNextApply) {
  struct Kind {
    const char* syscalls;
    bool sampled;
  };
  const Kind kinds[] = {{"rename", false}, {"renameat", false}, {"renameat2", false},
                        {"fsync", false},  {"fdatasync", false}, {"write", true}};
  int tried = 0, healed = 0;
  std::vector<std::string> failures;
  for (const Kind& kind : kinds) {
    for (unsigned n = 1; n <= 2000; n = kind.sampled ? n + 1 + n / 2 : n + 1) {
      fs::remove_all(apps);
      lay_out(bundle, kOldBundle);
      const Ran killed =
          run({"strace", "-f", "-qq", "-o", "/dev/null", "-e", std::string("trace=") + kind.syscalls, "-e",
               std::string("inject=") + kind.syscalls + ":signal=SIGKILL:when=" + std::to_string(n), invoke,
               "apply_launcher_update"},
              scratch.path());
      if (!killed.killed) {
        EXPECT_EQ(killed.status, 0) << kind.syscalls << " #" << n << ": " << killed.out << killed.err;
        break;
      }
      ++tried;
      const std::string point = std::string(kind.syscalls) + " #" + std::to_string(n);
      const Ran again = run({invoke, "apply_launcher_update"}, scratch.path());
      std::vector<std::string> wrong;
      if (again.status != 0 || again.err.find("{\"restart\":true,") == std::string::npos)
        wrong.push_back("the second apply did not restart: " + again.out);
      if (testkit::InstallFixture::files_under(bundle) != kNewBundle) wrong.push_back("the bundle is not the new one");
      std::set<std::string> beside;
      for (const auto& entry : fs::directory_iterator(apps)) beside.insert(entry.path().filename().string());
      beside.erase("Quorvander.app");
      for (const auto& stray : beside) wrong.push_back("stray " + stray + " beside the bundle");
      if (wrong.empty()) {
        ++healed;
      } else {
        for (const auto& w : wrong) failures.push_back(point + ": " + w);
      }
    }
  }
  std::printf("SelfUpdate: %d kill points tried, %d recovered\n", tried, healed);
  EXPECT_GT(tried, 0);
  EXPECT_THAT(failures, ::testing::IsEmpty());
}

// Every file of the unpacked bundle, and its folders, reach the disk before the swap makes it
// the launcher: a power cut right after the swap must not leave a bundle of empty files.
TEST_F(SelfUpdateKillPoints, TheNewBundleIsOnDiskBeforeItsSwap) {
  lay_out(bundle, kOldBundle);
  const fs::path trace = scratch / "trace.txt";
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
    if (line.find("rename") != std::string::npos && line.find(bundle.string() + "\"") != std::string::npos) {
      swapped = true;
    } else if (line.find("fsync(") != std::string::npos || line.find("fdatasync(") != std::string::npos) {
      const auto open = line.find('<'), close = line.find('>', open);
      const std::string path = line.substr(open + 1, close - open - 1);
      const std::string marker = "/.Quorvander.app.update-";
      if (const auto at = path.find(marker); at != std::string::npos) {
        const auto slash = path.find('/', at + marker.size());
        flushed.insert(slash == std::string::npos ? "." : path.substr(slash + 1));
      }
    }
  }
  ASSERT_TRUE(swapped) << testkit::read_file(trace);
  std::set<std::string> expected{".", "Contents", "Contents/MacOS", "Contents/Resources"};
  for (const auto& [path, bytes] : kNewBundle) expected.insert(path);
  EXPECT_EQ(flushed, expected);
}

}  // namespace
