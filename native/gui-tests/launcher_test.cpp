// The launcher program itself, started as a player would start it, on the test's display.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "demo_cdn.h"
#include "display.h"
#include "page.h"
#include "self_update/fixtures.h"
#include "self_update/kept_bundle.h"
#include "shell/gtk/embedded.h"
#include "support/launcher_feed.h"
#include "support/scratch_dir.h"
#include "support/tls_server.h"

namespace guitest {
extern const VirtualDisplay* g_display;
}

namespace {

using namespace std::chrono_literals;
using guitest::children_of;
using guitest::eventually;
using guitest::output_of;

const std::string kLauncher = std::string(QUOR_BIN_DIR) + "/quorvander-launcher";
constexpr const char* kInfoLine = "[app_lib][INFO] a second launcher was started; showing this one instead";

std::string x(const std::string& command) {
  return output_of("DISPLAY=" + guitest::g_display->name() + " " + command + " 2>/dev/null");
}

bool socket_is_live(const std::filesystem::path& socket) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
  bool live = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return live;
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

// The window's first icon (_NET_WM_ICON: width, height, then one ARGB number per pixel) as
// RGBA bytes, rows from the top, with the colour of fully transparent pixels zeroed.
std::string window_icon(const std::string& wid) {
  const std::string text = x("xprop -id " + wid + " -notype 32c _NET_WM_ICON");
  const auto eq = text.find('=');
  if (eq == std::string::npos) return "";
  std::istringstream numbers(text.substr(eq + 1));
  std::vector<unsigned long> values;
  for (std::string item; std::getline(numbers, item, ',');) values.push_back(std::stoul(item));
  if (values.size() < 2 || values.size() < 2 + values[0] * values[1]) return "";
  std::string rgba;
  for (std::size_t i = 0; i < values[0] * values[1]; ++i) {
    const unsigned long argb = values[2 + i];
    const unsigned char a = argb >> 24;
    for (unsigned char c : {static_cast<unsigned char>(argb >> 16), static_cast<unsigned char>(argb >> 8),
                            static_cast<unsigned char>(argb)})
      rgba += static_cast<char>(a ? c : 0);
    rgba += static_cast<char>(a);
  }
  return rgba;
}

// The log's error records, but for the self-updater's failed check: the launcher's fixed update
// endpoint is out of reach on a test machine, and saying so is its correct behaviour there.
std::string unexpected_errors(const std::string& log) {
  std::string out;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    if (line.find("[ERROR]") != std::string::npos &&
        line.find("[quor_self_update][ERROR] failed to check for updates: ") == std::string::npos)
      out += line + "\n";
  return out;
}

class Launcher : public ::testing::Test {
 protected:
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
                                            {"QUOR_INSTALL_ROOT", (home / "install").string()},
                                            {"XDG_RUNTIME_DIR", runtime_.path().string()}};
    for (const char* name : {"LANG", "LC_ALL", "LANGUAGE"})
      if (const char* value = std::getenv(name)) e[name] = value;
    for (const auto& [name, value] : extra_env_) e[name] = value;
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
    return testkit::read_file(home / ".local/state/com.quorvander.launcher/Quorvander.log");
  }

  // Every launcher of one test meets in this folder, and no other test's launcher does.
  testkit::ScratchDir runtime_;
  const std::filesystem::path socket_ = runtime_ / "com_quorvander_launcher_si.sock";
  std::vector<pid_t> started_;
  std::map<std::string, std::string> extra_env_;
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
  std::string emblem = testkit::read_file(std::string(QUOR_SOURCE_ROOT) + "/native/icons/32x32.rgba");
  for (std::size_t i = 0; i + 3 < emblem.size(); i += 4)
    if (emblem[i + 3] == 0) emblem[i] = emblem[i + 1] = emblem[i + 2] = 0;
  EXPECT_EQ(emblem.size(), 4096u);
  EXPECT_TRUE(window_icon(wid) == emblem) << "the window does not carry the emblem's 32 x 32 icon";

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
  // A loaded machine may show the asked size for a moment before the size hints win; a
  // resizable window would keep it.
  const bool kept = eventually([&] {
    g = geometry(wid);
    return g.width == 1000 && g.height == 620;
  }, 10s);
  EXPECT_TRUE(kept) << "resized to " << g.width << " by " << g.height;

  EXPECT_TRUE(std::filesystem::exists(socket_));
  stop(pid);
  EXPECT_FALSE(std::filesystem::exists(socket_)) << "the socket goes with the launcher";
  EXPECT_EQ(unexpected_errors(log_of(home)), "");
  // What the launcher keeps lies in the XDG places, and nothing in the macOS ones: its log in
  // the state folder, the web view's site data and cache in the data and cache folders.
  std::set<std::string> top;
  for (const auto& entry : std::filesystem::directory_iterator(home.path())) top.insert(entry.path().filename());
  EXPECT_EQ(top, (std::set<std::string>{".cache", ".local", "output.txt"}));
  EXPECT_TRUE(std::filesystem::is_regular_file(home / ".local/state/com.quorvander.launcher/Quorvander.log"));
  EXPECT_TRUE(std::filesystem::is_directory(home / ".local/share/com.quorvander.launcher"));
  EXPECT_TRUE(std::filesystem::is_directory(home / ".cache/com.quorvander.launcher"));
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
  EXPECT_FALSE(std::filesystem::exists(second_home / ".local")) << "the second start touched no log folder";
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
  std::filesystem::remove(socket_);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(fd);
  ASSERT_FALSE(socket_is_live(socket_));

  testkit::ScratchDir home, second_home;
  start(home);
  ASSERT_FALSE(window().empty()) << testkit::read_file(home / "output.txt");
  EXPECT_TRUE(socket_is_live(socket_));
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
    EXPECT_FALSE(std::filesystem::exists(socket_)) << keys;
  }
}

}  // namespace

namespace {

struct Box {
  int x = 0, y = 0, width = 0, height = 0;  // in the window's content
  int cx() const { return x + width / 2; }
  int cy() const { return y + height / 2; }
};

// Where the launcher screen puts its action key, word mark and status line in one phase: the
// same embedded interface, opened in this process at the window's size in its review mode.
struct ScreenLayout {
  Box key, logo, status;
};

ScreenLayout layout_of(guitest::Page& page, const std::string& phase) {
  page.open("index.html?state=" + phase);
  const nlohmann::json found = page.js(R"(
    await document.fonts.ready;
    const box = (name) => {
      const e = document.querySelector(`[data-name="${name}"]`);
      if (!e) return null;
      const r = e.getBoundingClientRect();
      return [Math.round(r.x), Math.round(r.y), Math.round(r.width), Math.round(r.height)];
    };
    for (let i = 0; i < 200 && !box('action-key'); i++) await new Promise(r => setTimeout(r, 25));
    await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
    return {view: [innerWidth, innerHeight], key: box('action-key'), logo: box('logo-image'), status: box('status')};)");
  EXPECT_EQ(found["view"], (nlohmann::json{1000, 620})) << phase;
  ScreenLayout layout;
  auto take = [&](const char* name, Box& into) {
    const auto& b = found[name];
    EXPECT_TRUE(b.is_array() && b.size() == 4 && b[2] > 0 && b[3] > 0) << phase << " " << name << ": " << found;
    if (b.is_array() && b.size() == 4) into = {b[0].get<int>(), b[1].get<int>(), b[2].get<int>(), b[3].get<int>()};
  };
  take("key", layout.key);
  take("logo", layout.logo);
  take("status", layout.status);
  return layout;
}

double luminance(const std::array<int, 3>& p) { return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]; }

struct Tally {
  double not_background = 0, light = 0, mean_luminance = 0;
};

// What covers a box of the window's content (`at` is the content's place on the screen).
Tally tally(const Shot& shot, const Geometry& at, const Box& box) {
  Tally t;
  long n = 0;
  for (int py = at.y + box.y; py < at.y + box.y + box.height && py < shot.height; py += 2)
    for (int px = at.x + box.x; px < at.x + box.x + box.width && px < shot.width; px += 2, ++n) {
      const auto p = shot.at(px, py);
      if (p != std::array<int, 3>{5, 6, 12}) ++t.not_background;
      if (luminance(p) > 128) ++t.light;
      t.mean_luminance += luminance(p);
    }
  if (n == 0) return {};
  return {t.not_background / n, t.light / n, t.mean_luminance / n};
}

// What each descriptor of a process refers to, as /proc shows it.
std::map<int, std::string> descriptors_of(pid_t pid) {
  std::map<int, std::string> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code unreadable;
    out[std::stoi(entry.path().filename())] = std::filesystem::read_symlink(entry.path(), unreadable).string();
  }
  return out;
}

void click(const Geometry& window, const Box& key) {
  x("xdotool mousemove " + std::to_string(window.x + key.cx()) + " " + std::to_string(window.y + key.cy()) +
    " click 1");
}

TEST_F(Launcher, DemoReleaseInstallsAndPlaysFromTheActionKey) {
  testkit::ScratchDir home;
  guitest::DemoCdn cdn(home / "demo");
  ASSERT_FALSE(cdn.url().empty()) << "the sample release or nginx did not start";
  extra_env_ = cdn.env();
  extra_env_["QUOR_SAMPLE_GAME_SECONDS"] = "14";  // outlives the launcher's watch of a first start

  // The page's window stays (hidden) for the program's life: its toolkit callbacks hold it.
  static auto* page = new guitest::Page(shell::gtk::embedded_ui());
  page->wait_loaded();
  const ScreenLayout install = layout_of(*page, "install");
  const ScreenLayout ready = layout_of(*page, "ready");
  page->hide();
  ASSERT_GT(install.key.width, 0);
  ASSERT_GT(ready.key.width, 0);

  const auto began = std::chrono::steady_clock::now();
  const pid_t pid = start(home);
  const std::string wid = window();
  ASSERT_FALSE(wid.empty()) << testkit::read_file(home / "output.txt");
  const Geometry g = geometry(wid);
  ASSERT_EQ(g.width, 1000);

  // The part of the INSTALL key that the narrower PLAY key (also the busy key of the check)
  // leaves uncovered: lit only while the screen offers to install.
  const Box beside{install.key.x, install.key.y, ready.key.x - install.key.x, install.key.height};
  ASSERT_GT(beside.width, 0) << "PLAY is narrower than INSTALL";

  // Painted: the word mark's letters and the INSTALL key where the screen puts them.
  Shot shot;
  std::optional<std::chrono::steady_clock::duration> first_frame;
  const bool painted = eventually([&] {
    shot = screenshot();
    if (!first_frame && tally(shot, g, {0, 0, 1000, 620}).not_background > 0.01)
      first_frame = std::chrono::steady_clock::now() - began;
    return tally(shot, g, install.logo).light > 0.05 && tally(shot, g, install.key).light > 0.5 &&
           tally(shot, g, beside).light > 0.5;
  }, 60s);
  const auto first_paint = std::chrono::steady_clock::now() - began;
  std::filesystem::create_directories(QUOR_SCREENSHOT_DIR);
  const std::string saved = std::string(QUOR_SCREENSHOT_DIR) + "/launcher-demo.png";
  screenshot(saved);
  ASSERT_TRUE(painted) << "the interface never showed its word mark and INSTALL key; screenshot " << saved << "\n"
                       << log_of(home);
  auto ms = [](auto d) { return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()); };
  std::printf("start to first painted frame: %lld ms; to the whole interface with INSTALL: %lld ms; screenshot %s\n",
              first_frame ? ms(*first_frame) : -1LL, ms(first_paint), saved.c_str());

  const Tally whole = tally(shot, g, {0, 0, 1000, 620});
  const Tally key = tally(shot, g, install.key);
  EXPECT_GT(key.not_background, 0.95);
  EXPECT_GT(key.mean_luminance, 2 * whole.mean_luminance) << "the key stands out of the art";
  for (const auto& [name, box] : {std::pair{"word mark", install.logo}, std::pair{"status", install.status}}) {
    const Tally t = tally(shot, g, box);
    EXPECT_GT(t.not_background, 0.9) << name;
    EXPECT_GT(t.light, 0.02) << name << ": no light strokes of letters";
  }
  EXPECT_GT(whole.not_background, 0.9) << "the background art covers the window";

  click(g, install.key);
  const auto root = home / "install";
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(root / "installed-manifest.json"); }))
      << log_of(home);
  EXPECT_EQ(guitest::expect_install_matches_manifest(root), 5);

  // Ready: the PLAY key lit, and nothing left of the wider INSTALL key beside it (no busy key
  // follows an install, so a lit key there is PLAY).
  ASSERT_TRUE(eventually([&] {
    shot = screenshot();
    return tally(shot, g, ready.key).light > 0.5 && tally(shot, g, beside).light < 0.1;
  })) << "the PLAY key never showed";
  EXPECT_TRUE(std::ranges::none_of(children_of(pid), [&](const auto& child) {
    return child.second.find(root.string()) != std::string::npos;
  })) << "a game runs before PLAY";

  click(g, ready.key);
  std::map<pid_t, std::string> game;
  EXPECT_TRUE(eventually([&] {
    game.clear();
    for (const auto& [child, cmdline] : children_of(pid))
      if (cmdline.find((root / "game/Quorvander.app/Contents/MacOS/Quorvander").string()) != std::string::npos)
        game[child] = cmdline;
    return !game.empty();
  })) << "the launcher started no game";
  const auto player_log = home / ".local/state/Quorvander/Quorvander/Player.log";
  EXPECT_TRUE(eventually([&] {
    return testkit::read_file(player_log).find("Quorvander sample game 1.0.0 started with: \n") != std::string::npos;
  })) << testkit::read_file(player_log);
  EXPECT_TRUE(eventually([&] { return x("xprop -id " + wid + " WM_STATE").find("Iconic") != std::string::npos; }))
      << "the window was not minimised while the game runs";
  // The game holds nothing of the launcher's (its listening socket, its log file, ...): a later
  // start must reach the launcher, or a new one, never the game.
  std::vector<std::string> launcher_holds;
  for (const auto& [fd, target] : descriptors_of(pid))
    if (fd > 2 && target != "/dev/null") launcher_holds.push_back(target);
  EXPECT_FALSE(launcher_holds.empty());
  for (const auto& [game_pid, _] : game)
    for (const auto& [fd, target] : descriptors_of(game_pid))
      EXPECT_EQ(std::ranges::count(launcher_holds, target), 0) << "the game holds " << target << " as " << fd;

  // The game is ours to end: the sample game's shell and what it runs.
  for (const auto& [game_pid, cmdline] : game) {
    for (const auto& [grandchild, _] : children_of(game_pid)) kill(grandchild, SIGTERM);
    kill(game_pid, SIGTERM);
  }
  EXPECT_EQ(unexpected_errors(log_of(home)), "");
}

}  // namespace

namespace {

namespace fs = std::filesystem;

const std::string kTestLauncher = std::string(QUOR_BIN_DIR) + "/quorvander-launcher-test";

// The inode of a file, or of the program a process runs (/proc/PID/exe); 0 when there is none.
ino_t inode_of(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The launcher's test build runs from its bundle, finds an update at its start-up check, applies
// it and restarts: the process that comes back runs the program of the new bundle, not the old
// program's deleted file, and opens its window again.
TEST_F(Launcher, AnAppliedUpdateRestartsIntoTheNewBundlesProgram) {
  testkit::ScratchDir home;
  const fs::path bundle = home / "apps/quorvander-launcher-test";
  const fs::path program = bundle / "quorvander-launcher-test";
  fs::create_directories(bundle);
  fs::copy_file(kTestLauncher, program);
  const ino_t old_program = inode_of(program);

  const std::string new_program = testkit::read_file(kTestLauncher);
  ASSERT_FALSE(new_program.empty());
  const std::string archive = selfupdate_test::tar_gz({
      {selfupdate_test::Entry::Dir, "quorvander-launcher-test/", "", 0755},
      {selfupdate_test::Entry::File, "quorvander-launcher-test/quorvander-launcher-test", new_program, 0755},
      {selfupdate_test::Entry::File, "quorvander-launcher-test/release.txt", "0.7.2\n", 0644},
  });
  selfupdate_test::MinisignKey key;
  testkit::TlsServer server;
  const std::string endpoint = testkit::launcher_endpoint_path();
  const testkit::TlsServer::Route offer{
      200,
      nlohmann::json({{"version", "0.7.2"}, {"url", server.url("/update.tar.gz")}, {"signature", key.sign(archive)}})
          .dump(),
      "application/json"};
  // The old launcher's check and its apply's re-check find the update; later checks find none,
  // since the test build that comes back still says 0.7.1.
  server.serve_in_turn(endpoint, {offer, offer, {204, ""}});
  server.serve("/update.tar.gz", {200, archive});
  extra_env_ = {{"QUOR_TEST_UPDATER_ENDPOINT", server.url("/launcher/{{target}}/{{arch}}/latest.json")},
                {"QUOR_TEST_UPDATER_PUBKEY", key.pubkey_setting()},
                {"QUOR_TEST_UPDATER_CA", server.ca_file().string()}};

  const pid_t pid = guitest::spawn({program.string()}, env(home), (home / "output.txt").string());
  started_.push_back(pid);
  const std::string first = window();
  ASSERT_FALSE(first.empty()) << testkit::read_file(home / "output.txt") << log_of(home);

  const fs::path running = "/proc/" + std::to_string(pid) + "/exe";
  ASSERT_TRUE(eventually([&] { return fs::exists(bundle / "release.txt"); }, 60s))
      << "the update was not applied\n" << log_of(home);
  ASSERT_TRUE(eventually([&] { return inode_of(running) == inode_of(program); }, 30s))
      << "the process did not come back as the new bundle's program: it runs " << fs::read_symlink(running) << "\n"
      << log_of(home);
  EXPECT_NE(inode_of(program), old_program);
  EXPECT_EQ(fs::read_symlink(running), program);

  // The new program opens its window (the old one went before the restart) and checks once
  // more, finding nothing to apply.
  EXPECT_FALSE(window().empty()) << "no window after the restart\n" << testkit::read_file(home / "output.txt");
  auto endpoint_requests = [&] {
    return std::ranges::count_if(server.requests(), [&](const auto& r) { return r.path == endpoint; });
  };
  EXPECT_TRUE(eventually([&] { return endpoint_requests() >= 3; }, 30s)) << log_of(home);
  const std::string log = log_of(home);
  EXPECT_EQ(count_of(log, "[app_lib][INFO] applying launcher update 0.7.2"), 1u) << log;
  EXPECT_EQ(count_of(log, "[app_lib][INFO] launcher update applied; restarting"), 1u) << log;
  EXPECT_EQ(count_of(log, "launcher update failed"), 0u) << log;
  EXPECT_EQ(std::ranges::count_if(server.requests(), [](const auto& r) { return r.path == "/update.tar.gz"; }), 1);
}

}  // namespace

namespace {

// The test build in a bundle of its own under `home`, and an update server that offers 0.7.2
// with `archive` at every check, whatever the launcher that asks says of itself.
struct OfferedForever {
  fs::path bundle, program;
  ino_t old_program = 0;
  selfupdate_test::MinisignKey key;
  testkit::TlsServer server;
  const std::string endpoint = testkit::launcher_endpoint_path();

  OfferedForever(const testkit::ScratchDir& home, const std::string& archive)
      : bundle(home / "apps/quorvander-launcher-test"), program(bundle / "quorvander-launcher-test") {
    fs::create_directories(bundle);
    fs::copy_file(kTestLauncher, program);
    old_program = inode_of(program);
    server.serve(endpoint, {200,
                            nlohmann::json({{"version", "0.7.2"},
                                            {"url", server.url("/update.tar.gz")},
                                            {"signature", key.sign(archive)}})
                                .dump(),
                            "application/json"});
    server.serve("/update.tar.gz", {200, archive});
  }
  std::map<std::string, std::string> env() const {
    return {{"QUOR_TEST_UPDATER_ENDPOINT", server.url("/launcher/{{target}}/{{arch}}/latest.json")},
            {"QUOR_TEST_UPDATER_PUBKEY", key.pubkey_setting()},
            {"QUOR_TEST_UPDATER_CA", server.ca_file().string()}};
  }
  long requests_of(const std::string& path) const {
    return std::ranges::count_if(server.requests(), [&](const auto& r) { return r.path == path; });
  }
};

constexpr const char* kRefused =
    "[app_lib][WARN] launcher update 0.7.2 was the last one applied and is offered again; not applying it twice";

// The new bundle holds a program file the system cannot start: the restart puts the old bundle
// back and starts the old launcher, which opens its window and does not take the same update
// again.
TEST_F(Launcher, AnUpdateWhoseProgramCannotStartBringsTheOldLauncherBack) {
  testkit::ScratchDir home;
  OfferedForever feed(home, selfupdate_test::tar_gz({
      {selfupdate_test::Entry::Dir, "quorvander-launcher-test/", "", 0755},
      {selfupdate_test::Entry::File, "quorvander-launcher-test/quorvander-launcher-test", "not a program\n", 0755},
  }));
  extra_env_ = feed.env();

  const pid_t pid = guitest::spawn({feed.program.string()}, env(home), (home / "output.txt").string());
  started_.push_back(pid);
  ASSERT_FALSE(window().empty()) << testkit::read_file(home / "output.txt") << log_of(home);

  ASSERT_TRUE(eventually([&] { return log_of(home).find("the previous launcher is back in") != std::string::npos; },
                         60s))
      << "the old bundle was not put back\n" << log_of(home);
  EXPECT_NE(log_of(home).find("[quor_self_update][ERROR] could not start the new launcher " + feed.program.string() +
                              ": Exec format error (os error 8); putting the previous one back"),
            std::string::npos)
      << log_of(home);
  // The old launcher runs again, from its own file back in place, with its window.
  const fs::path running = "/proc/" + std::to_string(pid) + "/exe";
  EXPECT_EQ(inode_of(feed.program), feed.old_program);
  ASSERT_TRUE(eventually([&] { return inode_of(running) == feed.old_program; }, 30s)) << log_of(home);
  EXPECT_FALSE(window().empty()) << "no window after the old launcher came back\n" << log_of(home);
  // It removes the broken bundle beside it, and is offered the same update again but leaves it.
  EXPECT_TRUE(eventually([&] { return log_of(home).find(kRefused) != std::string::npos; }, 30s)) << log_of(home);
  EXPECT_TRUE(eventually([&] { return !fs::exists(self_update::previous_bundle(feed.bundle)); }));
  const std::string log = log_of(home);
  EXPECT_EQ(count_of(log, "[app_lib][INFO] applying launcher update 0.7.2"), 1u) << log;
  EXPECT_EQ(feed.requests_of("/update.tar.gz"), 1);
}

// The new bundle's program starts but still says it is 0.7.1, and the server keeps offering
// 0.7.2: the launcher applies it once and restarts once, not at every start-up check.
TEST_F(Launcher, AnUpdateOfferedAgainAfterItsRestartIsAppliedOnce) {
  testkit::ScratchDir home;
  OfferedForever feed(home, selfupdate_test::tar_gz({
      {selfupdate_test::Entry::Dir, "quorvander-launcher-test/", "", 0755},
      {selfupdate_test::Entry::File, "quorvander-launcher-test/quorvander-launcher-test",
       testkit::read_file(kTestLauncher), 0755},
  }));
  extra_env_ = feed.env();

  const pid_t pid = guitest::spawn({feed.program.string()}, env(home), (home / "output.txt").string());
  started_.push_back(pid);
  ASSERT_FALSE(window().empty()) << testkit::read_file(home / "output.txt") << log_of(home);

  const fs::path running = "/proc/" + std::to_string(pid) + "/exe";
  ASSERT_TRUE(eventually([&] {
    return inode_of(feed.program) != feed.old_program && inode_of(running) == inode_of(feed.program);
  }, 60s)) << "the launcher did not restart into the new bundle\n" << log_of(home);
  EXPECT_TRUE(eventually([&] { return log_of(home).find(kRefused) != std::string::npos; }, 30s)) << log_of(home);
  EXPECT_FALSE(window().empty()) << "no window after the restart\n" << log_of(home);
  // The new launcher runs: the bundle it replaced is gone.
  EXPECT_TRUE(eventually([&] { return !fs::exists(self_update::previous_bundle(feed.bundle)); })) << log_of(home);

  const std::string log = log_of(home);
  EXPECT_EQ(count_of(log, "[app_lib][INFO] applying launcher update 0.7.2"), 1u) << log;
  EXPECT_EQ(count_of(log, "[app_lib][INFO] launcher update applied; restarting"), 1u) << log;
  EXPECT_EQ(feed.requests_of("/update.tar.gz"), 1);
  EXPECT_GE(feed.requests_of(feed.endpoint), 3);
  EXPECT_EQ(unexpected_errors(log), "") << log;
}

}  // namespace
