// The launcher program itself, started as a player would start it, on the test's display.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "display.h"
#include "support/scratch_dir.h"

namespace guitest {
extern const VirtualDisplay* g_display;
}

namespace {

using namespace std::chrono_literals;
using guitest::output_of;

const std::string kSocket = "/tmp/com_quorvander_launcher_si.sock";
const std::string kLauncher = std::string(QUOR_BIN_DIR) + "/quorvander-launcher";
constexpr const char* kInfoLine = "[app_lib][INFO] a second launcher was started; showing this one instead";

std::string x(const std::string& command) {
  return output_of("DISPLAY=" + guitest::g_display->name() + " " + command + " 2>/dev/null");
}

bool socket_is_live() {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", kSocket.c_str());
  bool live = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return live;
}

template <class F>
bool eventually(F&& ready, std::chrono::milliseconds limit = 30s) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (ready()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return ready();
}

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

Geometry geometry(const std::string& wid) {
  const std::string info = x("xwininfo -id " + wid);
  Geometry g;
  std::smatch m;
  auto field = [&](const char* name) {
    std::regex re(std::string(name) + ":\\s+(-?\\d+)");
    return std::regex_search(info, m, re) ? std::stoi(m[1]) : -1;
  };
  g.x = field("Absolute upper-left X");
  g.y = field("Absolute upper-left Y");
  g.width = field("Width");
  g.height = field("Height");
  return g;
}

// An RGB screenshot of the root window, read through ImageMagick as a binary PPM.
struct Shot {
  int width = 0, height = 0;
  std::string rgb;
  std::array<int, 3> at(int px, int py) const {
    const std::size_t i = (static_cast<std::size_t>(py) * width + px) * 3;
    return {static_cast<unsigned char>(rgb[i]), static_cast<unsigned char>(rgb[i + 1]),
            static_cast<unsigned char>(rgb[i + 2])};
  }
};

Shot screenshot(const std::string& save_as = "") {
  if (!save_as.empty()) x("import -window root " + save_as);
  std::string ppm = x("import -window root -depth 8 ppm:-");
  Shot s;
  int maxval = 0, consumed = 0;
  if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &s.width, &s.height, &maxval, &consumed) != 3) return s;
  s.rgb = ppm.substr(consumed + 1);
  if (s.rgb.size() < static_cast<std::size_t>(s.width) * s.height * 3) s.width = s.height = 0;
  return s;
}

// Share of the window's content that is not the page's background colour.
double painted_share(const Shot& shot, const Geometry& g) {
  if (shot.width == 0) return 0;
  long painted = 0, total = 0;
  for (int py = g.y; py < g.y + g.height && py < shot.height; py += 4)
    for (int px = g.x; px < g.x + g.width && px < shot.width; px += 4, ++total)
      if (shot.at(px, py) != std::array<int, 3>{5, 6, 12}) ++painted;
  return total ? static_cast<double>(painted) / total : 0;
}

// Share of the window's content that is light (every channel 200 or more).
double bright_share(const Shot& shot, const Geometry& g) {
  if (shot.width == 0) return 1;
  long bright = 0, total = 0;
  for (int py = g.y; py < g.y + g.height && py < shot.height; py += 4)
    for (int px = g.x; px < g.x + g.width && px < shot.width; px += 4, ++total) {
      auto p = shot.at(px, py);
      if (p[0] >= 200 && p[1] >= 200 && p[2] >= 200) ++bright;
    }
  return total ? static_cast<double>(bright) / total : 1;
}

class Launcher : public ::testing::Test {
 protected:
  void SetUp() override {
    if (socket_is_live()) GTEST_SKIP() << "a launcher is already running on this machine (" << kSocket << ")";
  }
  void TearDown() override {
    for (pid_t pid : started_) guitest::stop(pid);
  }

  void stop(pid_t pid) {
    guitest::stop(pid);
    std::erase(started_, pid);
  }

  std::map<std::string, std::string> env(const testkit::ScratchDir& home) {
    std::map<std::string, std::string> e = {{"HOME", home.path().string()},
                                            {"DISPLAY", guitest::g_display->name()},
                                            {"PATH", std::getenv("PATH")},
                                            {"QUOR_INSTALL_ROOT", (home / "install").string()}};
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) e["XDG_RUNTIME_DIR"] = runtime;
    return e;
  }

  pid_t start(const testkit::ScratchDir& home) {
    pid_t pid = guitest::spawn({kLauncher}, env(home), (home / "output.txt").string());
    started_.push_back(pid);
    return pid;
  }

  // The launcher's visible top-level window.
  std::string window() {
    std::string wid;
    eventually([&] {
      std::string found = x("xdotool search --onlyvisible --name '^Quorvander$'");
      wid = found.substr(0, found.find('\n'));
      return !wid.empty();
    });
    return wid;
  }

  std::string log_of(const testkit::ScratchDir& home) {
    return testkit::read_file(home / "Library/Logs/com.quorvander.launcher/Quorvander.log");
  }

  std::vector<pid_t> started_;
};

TEST_F(Launcher, OpensItsFixedSizeWindowAndPaintsTheInterface) {
  testkit::ScratchDir home;
  const auto began = std::chrono::steady_clock::now();
  pid_t pid = start(home);
  const std::string wid = window();
  ASSERT_FALSE(wid.empty()) << testkit::read_file(home / "output.txt");

  EXPECT_EQ(x("xdotool getwindowname " + wid), "Quorvander\n");
  Geometry g = geometry(wid);
  EXPECT_EQ(g.width, 1000);
  EXPECT_EQ(g.height, 620);
  EXPECT_NEAR(g.x, (1280 - 1000) / 2, 4) << "centred across";
  EXPECT_NEAR(g.y, (800 - 620) / 2, 40) << "centred down, below the title bar";
  const std::string hints = x("xprop -id " + wid + " WM_NORMAL_HINTS");
  EXPECT_NE(hints.find("minimum size: 1000 by 620"), std::string::npos) << hints;
  EXPECT_NE(hints.find("maximum size: 1000 by 620"), std::string::npos) << hints;

  // The page paints over the background colour; the first frame that shows it is first paint.
  Shot shot;
  bool painted = eventually([&] {
    shot = screenshot();
    return painted_share(shot, g) > 0.01;
  }, 60s);
  const auto first_paint = std::chrono::steady_clock::now() - began;
  std::filesystem::create_directories(QUOR_SCREENSHOT_DIR);
  screenshot(std::string(QUOR_SCREENSHOT_DIR) + "/launcher.png");
  EXPECT_TRUE(painted) << "the interface never painted over the background";
  std::printf("start to first paint: %lld ms; painted share %.2f; screenshot %s/launcher.png\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(first_paint).count()),
              painted_share(shot, g), QUOR_SCREENSHOT_DIR);
  // No light flash of the toolkit's own colour: the interface is dark from its first frame.
  EXPECT_LT(bright_share(shot, g), 0.5);

  // Dragging the frame cannot resize it.
  x("xdotool windowsize " + wid + " 1200 700");
  std::this_thread::sleep_for(500ms);
  g = geometry(wid);
  EXPECT_EQ(g.width, 1000);
  EXPECT_EQ(g.height, 620);

  EXPECT_TRUE(std::filesystem::exists(kSocket));
  stop(pid);
  EXPECT_FALSE(std::filesystem::exists(kSocket)) << "the socket goes with the launcher";
  EXPECT_EQ(log_of(home).find("ERROR"), std::string::npos) << log_of(home);
}

TEST_F(Launcher, SecondStartShowsTheFirstWindowAndEnds) {
  testkit::ScratchDir home, second_home;
  start(home);
  const std::string wid = window();
  ASSERT_FALSE(wid.empty()) << testkit::read_file(home / "output.txt");
  x("xdotool windowminimize " + wid);
  ASSERT_TRUE(eventually([&] { return x("xprop -id " + wid + " WM_STATE").find("Iconic") != std::string::npos; }));
  const std::string log_before = log_of(home);

  const auto began = std::chrono::steady_clock::now();
  pid_t second = guitest::spawn({kLauncher}, env(second_home), (second_home / "output.txt").string());
  auto status = guitest::wait_exit(second, 10s);
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_TRUE(status) << "the second start did not end";
  EXPECT_EQ(*status, 0);
  std::printf("the second start ended after %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  EXPECT_FALSE(std::filesystem::exists(second_home / "Library")) << "the second start touched no log folder";
  EXPECT_EQ(testkit::read_file(second_home / "output.txt"), "");

  EXPECT_TRUE(eventually([&] { return x("xprop -id " + wid + " WM_STATE").find("Normal") != std::string::npos; }))
      << "the first window was not unminimised";
  EXPECT_TRUE(eventually([&] { return x("xdotool getactivewindow") == wid + "\n"; }))
      << "the first window was not focused";
  ASSERT_TRUE(eventually([&] { return log_of(home).size() > log_before.size(); }));
  const std::string added = log_of(home).substr(log_before.size());
  EXPECT_TRUE(std::regex_match(added, std::regex(R"(\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\])" +
                                                 std::regex_replace(std::string(kInfoLine),
                                                                    std::regex(R"([\[\]])"), R"(\$&)") +
                                                 "\n")))
      << added;
}

TEST_F(Launcher, StaleSocketFileIsReplaced) {
  // What a crashed launcher leaves behind: a bound socket nobody listens on.
  std::filesystem::remove(kSocket);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", kSocket.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(fd);
  ASSERT_FALSE(socket_is_live());

  testkit::ScratchDir home, second_home;
  start(home);
  ASSERT_FALSE(window().empty()) << testkit::read_file(home / "output.txt");
  EXPECT_TRUE(socket_is_live());
  pid_t second = guitest::spawn({kLauncher}, env(second_home));
  EXPECT_EQ(guitest::wait_exit(second, 10s), std::optional<int>(0));
  EXPECT_TRUE(eventually([&] { return log_of(home).find(kInfoLine) != std::string::npos; }));
}

}  // namespace

namespace {

TEST_F(Launcher, CloseAndQuitKeysEndTheLauncher) {
  for (const char* keys : {"ctrl+w", "ctrl+q"}) {
    testkit::ScratchDir home;
    pid_t pid = start(home);
    const std::string wid = window();
    ASSERT_FALSE(wid.empty()) << testkit::read_file(home / "output.txt");
    x(std::string("xdotool windowactivate --sync ") + wid + " key --clearmodifiers " + keys);
    auto status = guitest::wait_exit(pid, 20s);
    EXPECT_EQ(status, std::optional<int>(0)) << keys;
    if (status) std::erase(started_, pid);
    EXPECT_FALSE(std::filesystem::exists(kSocket)) << keys;
  }
}

}  // namespace
