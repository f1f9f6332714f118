/*
 * Checks how the install root, the game folder, the player log folder and the game executable
 * follow from environment variables and the account's home. The table tests set the variables for
 * each case, call config and compare the path text, with nullopt standing for an unset variable.
 * The ResolveGameExe fixture points QUOR_INSTALL_ROOT at a temporary folder and plants files,
 * folders or links at the two places searched. Its path helpers build both the planted entries and
 * the expected error text.
 */
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "config/locations.h"
#include "support/scoped_env.h"

namespace fs = std::filesystem;

namespace {

// Has to stay relative: joining an absolute path with the / operator would discard the folder on
// its left.
const fs::path kBundleExe = "Quorvander.app/Contents/MacOS/Quorvander";

// Asks the user database and not HOME, since this is the expected fallback when HOME is unset or
// empty. It gives an empty string when there is no entry, which the install root test rules out
// before building its table.
std::string account_home() {
  const passwd* entry = getpwuid(getuid());
  return entry && entry->pw_dir ? entry->pw_dir : "";
}

TEST(InstallRoot, EnvironmentVerbatimElseTheUsersDataFolder) {
  struct Case {
    std::optional<std::string> root, home, data_home;
    std::string install_root, game_root;
  };
  const std::string account = account_home();
  ASSERT_FALSE(account.empty());
  // QUOR_INSTALL_ROOT wins whenever it is set, untrimmed and even when empty: "" gives the game
  // folder "game". Otherwise XDG_DATA_HOME counts if it is absolute, so "/d" gives /d/Quorvander,
  // while "" and "d" fall through to HOME and then to the account's home.
  const Case cases[] = {
      {"relative/root", "/h", "/d", "relative/root", "relative/root/game"},
      {"", "/h", std::nullopt, "", "game"},
      {" /spaced ", "/h", std::nullopt, " /spaced ", " /spaced /game"},
      {std::nullopt, "/h", std::nullopt, "/h/.local/share/Quorvander", "/h/.local/share/Quorvander/game"},
      {std::nullopt, "/h", "/d", "/d/Quorvander", "/d/Quorvander/game"},
      {std::nullopt, "/h", "", "/h/.local/share/Quorvander", "/h/.local/share/Quorvander/game"},
      {std::nullopt, "/h", "d", "/h/.local/share/Quorvander", "/h/.local/share/Quorvander/game"},
      {std::nullopt, std::nullopt, "/d", "/d/Quorvander", "/d/Quorvander/game"},
      {std::nullopt, "", std::nullopt, account + "/.local/share/Quorvander", account + "/.local/share/Quorvander/game"},
      {std::nullopt, std::nullopt, std::nullopt, account + "/.local/share/Quorvander",
       account + "/.local/share/Quorvander/game"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.install_root);
    testkit::ScopedEnv env;
    env.set("QUOR_INSTALL_ROOT", c.root);
    env.set("HOME", c.home);
    env.set("XDG_DATA_HOME", c.data_home);
    auto root = config::install_root();
    ASSERT_TRUE(root.has_value()) << root.error();
    // Compares the raw text, because path equality works by component and would let a doubled
    // slash pass.
    EXPECT_EQ(root->native(), c.install_root);
    auto game_root = config::game_root();
    ASSERT_TRUE(game_root.has_value());
    EXPECT_EQ(game_root->native(), c.game_root);
  }
}

TEST(PlayerLogDir, InTheUsersStateFolder) {
  struct Case {
    std::optional<std::string> home, state_home;
    std::string folder;
  };
  const Case cases[] = {
      {"/h", std::nullopt, "/h/.local/state/Quorvander/Quorvander"},
      {"/h", "/s", "/s/Quorvander/Quorvander"},
      {"/h", "", "/h/.local/state/Quorvander/Quorvander"},
      {"/h", "s", "/h/.local/state/Quorvander/Quorvander"},
      {std::nullopt, "/s", "/s/Quorvander/Quorvander"},
      {"", std::nullopt, account_home() + "/.local/state/Quorvander/Quorvander"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    testkit::ScopedEnv env;
    env.set("HOME", c.home);
    env.set("XDG_STATE_HOME", c.state_home);
    // Set to a value that appears in no expected folder, to prove that the install root has no
    // influence on the logs.
    env.set("QUOR_INSTALL_ROOT", "/elsewhere");
    EXPECT_EQ(config::player_log_dir(), fs::path(c.folder));
  }
}

class ResolveGameExe : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's folder. The
    // removal that follows clears what an earlier process with the same id may have left.
    root = fs::temp_directory_path() / ("quor-locations-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    env.set("QUOR_INSTALL_ROOT", root.string());
  }
  void TearDown() override { fs::remove_all(root); }

  fs::path in_game() const { return root / "game" / kBundleExe; }
  fs::path in_content() const { return root / "content" / kBundleExe; }
  static void make_file(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!";
  }
  std::string not_found() const {
    // The order is part of the expected text: the game folder first, then content, as in the
    // candidate list.
    return "game executable not found. Looked in " + in_game().string() + " and " + in_content().string();
  }

  testkit::ScopedEnv env;
  fs::path root;
};

TEST_F(ResolveGameExe, CandidatesInOrder) {
  auto candidates = config::game_exe_candidates();
  ASSERT_TRUE(candidates.has_value());
  EXPECT_EQ((*candidates)[0], in_game());
  EXPECT_EQ((*candidates)[1], in_content());
}

TEST_F(ResolveGameExe, FirstExistingCandidateWins) {
  enum class Entry { None, File, Folder, DanglingLink, LinkToFile };
  struct Case {
    std::string name;
    Entry game, content;
    // Existence is judged through links and without regard to type. A folder in game is chosen, as
    // index 0, while a dangling link counts as absent, so a file in content wins with index 1.
    std::optional<int> chosen;  // index of the expected candidate; nothing: not found
  };
  const Case cases[] = {
      {"neither", Entry::None, Entry::None, std::nullopt},
      {"only content", Entry::None, Entry::File, 1},
      {"both", Entry::File, Entry::File, 0},
      {"folder in game", Entry::Folder, Entry::None, 0},
      {"dangling link in game", Entry::DanglingLink, Entry::None, std::nullopt},
      {"dangling link in game, content present", Entry::DanglingLink, Entry::File, 1},
      {"link to a file", Entry::LinkToFile, Entry::None, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case from an empty root, since entries of the last one would change the outcome
    // and creating a link over an existing name fails.
    fs::remove_all(root);
    fs::create_directories(root);
    auto make = [&](const fs::path& at, Entry entry) {
      if (entry == Entry::None) return;
      // Neither create_directory nor create_symlink makes missing parents.
      fs::create_directories(at.parent_path());
      if (entry == Entry::File) make_file(at);
      if (entry == Entry::Folder) fs::create_directory(at);
      if (entry == Entry::DanglingLink) fs::create_symlink(root / "missing", at);
      if (entry == Entry::LinkToFile) {
        make_file(root / "real");
        fs::create_symlink(root / "real", at);
      }
    };
    make(in_game(), c.game);
    make(in_content(), c.content);
    auto exe = config::resolve_game_exe();
    if (c.chosen) {
      ASSERT_TRUE(exe.has_value()) << exe.error();
      EXPECT_EQ(*exe, *c.chosen == 0 ? in_game() : in_content());
    } else {
      ASSERT_FALSE(exe.has_value());
      EXPECT_EQ(exe.error(), not_found());
    }
  }
}

TEST(ResolveGameExeMessage, ShowsPathsInDisplayForm) {
  testkit::ScopedEnv env;
  // The byte FF cannot occur in UTF-8, so the message has to show U+FFFD, the bytes EF BF BD, in
  // its place. The hex escapes end correctly because 'o' is not a hex digit; a letter from a to f
  // there would be read as part of the escape.
  env.set("QUOR_INSTALL_ROOT", "/nonexistent/r\xFFoot");
  auto exe = config::resolve_game_exe();
  ASSERT_FALSE(exe.has_value());
  EXPECT_EQ(exe.error(),
            "game executable not found. Looked in /nonexistent/r\xEF\xBF\xBDoot/game/Quorvander.app/Contents/MacOS/"
            "Quorvander and /nonexistent/r\xEF\xBF\xBDoot/content/Quorvander.app/Contents/MacOS/Quorvander");
}

}  // namespace
