// The demo that `scripts/run` starts, with the real launcher on the test's display: the demo's
// nginx goes with it however it ends.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "display.h"
#include "support/scratch_dir.h"

namespace guitest {
extern const VirtualDisplay* g_display;
}

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using guitest::eventually;
using guitest::output_of;

const std::string kDemo = std::string(QUOR_SOURCE_ROOT) + "/scripts/lib/demo.sh";

// Gone from the process table, or ended and waiting only for a parent to collect it.
bool ended(pid_t pid) {
  const std::string stat = testkit::read_file("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close == std::string::npos || stat.compare(close, 4, ") Z ") == 0;
}

// The demo's nginx: its state folder (in the demo's temporary folder) and its master's pid.
struct DemoNginx {
  fs::path state;
  pid_t pid = 0;
};

std::optional<DemoNginx> find_nginx(const fs::path& tmp) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(tmp, ec)) {
    if (!entry.path().filename().string().starts_with("quor-nginx.")) continue;
    const std::string pid = testkit::read_file(entry.path() / "nginx.pid");
    if (!pid.empty()) return DemoNginx{entry.path(), std::stoi(pid)};
  }
  return std::nullopt;
}

TEST(DemoScript, NginxStopsHoweverTheDemoEnds) {
  struct Case {
    const char* name;
    std::function<void(pid_t script, const std::string& window)> end;
  };
  const std::string display = guitest::g_display->name();
  const std::vector<Case> cases = {
      {"the window is closed",
       [&](pid_t, const std::string& window) {
         output_of("DISPLAY=" + display + " xdotool windowactivate --sync " + window +
                   " key --clearmodifiers ctrl+w 2>/dev/null");
       }},
      // As a terminal's Ctrl+C: the signal goes to the script's whole process group.
      {"Ctrl+C", [](pid_t script, const std::string&) { kill(-script, SIGINT); }},
      {"SIGTERM to the script", [](pid_t script, const std::string&) { kill(script, SIGTERM); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::ScratchDir home;
    fs::create_directories(home / "tmp");
    fs::create_directory(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all);
    const std::map<std::string, std::string> env = {{"HOME", home.path().string()},
                                                    {"DISPLAY", display},
                                                    {"PATH", std::getenv("PATH")},
                                                    {"TMPDIR", (home / "tmp").string()},
                                                    {"XDG_RUNTIME_DIR", (home / "run").string()}};
    // In a session of its own, as a terminal would run it in its own foreground group.
    const pid_t script = guitest::spawn({"setsid", kDemo, QUOR_BIN_DIR, (home / "demo").string()}, env,
                                        (home / "output.txt").string());
    ASSERT_GT(script, 0);

    std::optional<DemoNginx> nginx;
    pid_t launcher = 0;
    std::string window;
    const bool running = eventually([&] {
      if (!nginx) nginx = find_nginx(home / "tmp");
      for (const auto& [child, cmdline] : guitest::children_of(script))
        if (cmdline.find("quorvander-launcher") != std::string::npos) launcher = child;
      const std::string found =
          output_of("DISPLAY=" + display + " xdotool search --onlyvisible --name '^Quorvander$' 2>/dev/null");
      window = found.substr(0, found.find('\n'));
      return nginx && launcher && !window.empty();
    }, 60s);
    if (!running) {
      guitest::stop(script);
      if (launcher) guitest::stop(launcher);
      FAIL() << "the demo did not come up: " << testkit::read_file(home / "output.txt");
    }

    c.end(script, window);
    const auto status = guitest::wait_exit(script, 30s);
    EXPECT_TRUE(status.has_value()) << "the script did not end";
    EXPECT_TRUE(eventually([&] { return ended(launcher); }, 10s)) << "the launcher was left running";
    EXPECT_TRUE(eventually([&] { return ended(nginx->pid); }, 10s)) << "nginx was left running";
    EXPECT_FALSE(fs::exists(nginx->state)) << "nginx's state folder was left behind";

    // Whatever a failure left behind goes with the case.
    if (!status) guitest::stop(script);
    if (!ended(launcher)) guitest::stop(launcher);
    if (!ended(nginx->pid)) kill(nginx->pid, SIGKILL);
  }
}

}  // namespace
