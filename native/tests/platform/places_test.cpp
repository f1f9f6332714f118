/*
 * Checks which data, log and web view folders follow from a given environment. The desktop is
 * passed as an argument, so the rules of both are tested on one machine. Each case sets HOME and
 * the three XDG variables, and expect_places then asks the platform functions and compares the
 * resulting paths, which need not exist.
 */
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/places.h"
#include "support/scoped_env.h"

namespace {

namespace fs = std::filesystem;
using platform::Desktop;
using Var = std::optional<std::string>;

// The home folder from the account database, which does not depend on $HOME and is the expected
// fallback when HOME is unset or empty. The text is copied into a string because the entry lives
// in storage that later lookups may overwrite.
std::string account_home() {
  const passwd* entry = getpwuid(getuid());
  return entry && entry->pw_dir ? entry->pw_dir : "";
}

// The cases fill this by position: home, data, state, cache. No value and an empty string are
// separate cases, and both must lead to the defaults.
struct Environment {
  Var home, data, state, cache;
  void apply(testkit::ScopedEnv& env) const {
    env.set("HOME", home);
    env.set("XDG_DATA_HOME", data);
    env.set("XDG_STATE_HOME", state);
    env.set("XDG_CACHE_HOME", cache);
  }
};

// Filled by position too. On Linux the logs follow the state folder, and the cache variable
// reaches only web_cache: /d, /s and /c give /d, /s, /d/com.example.app and /c/com.example.app.
struct Places {
  std::string data, logs, web_data, web_cache;
};

void expect_places(Desktop desktop, const Places& want) {
  EXPECT_EQ(platform::user_data_dir(desktop), fs::path(want.data));
  EXPECT_EQ(platform::user_log_dir(desktop), fs::path(want.logs));
  auto web = platform::web_view_dirs("com.example.app", desktop);
  // This leaves only the helper, before `web` is dereferenced; the calling test goes on to its
  // next case.
  ASSERT_TRUE(web.has_value());
  EXPECT_EQ(web->data, fs::path(want.web_data));
  EXPECT_EQ(web->cache, fs::path(want.web_cache));
}

TEST(UserPlaces, LinuxFollowsTheXdgBaseDirectories) {
  const std::string account = account_home();
  ASSERT_FALSE(account.empty());
  const Places defaults{"/h/.local/share", "/h/.local/state", "/h/.local/share/com.example.app",
                        "/h/.cache/com.example.app"};
  struct Case {
    std::string name;
    Environment env;
    Places want;
  };
  // Only a value that begins with a slash counts. "~/c" is not expanded, and " /d" begins with a
  // space, so both fall back to folders under /h. Each variable is judged by itself: with only the
  // state folder set, the logs move to /s and the rest stay.
  const std::vector<Case> cases = {
      {"unset", {"/h", {}, {}, {}}, defaults},
      {"set", {"/h", "/d", "/s", "/c"}, {"/d", "/s", "/d/com.example.app", "/c/com.example.app"}},
      {"empty", {"/h", "", "", ""}, defaults},
      {"relative values are ignored", {"/h", "d", "./s", "~/c"}, defaults},
      {"leading space is relative", {"/h", " /d", " /s", " /c"}, defaults},
      {"one set, the others default", {"/h", {}, "/s", {}},
       {"/h/.local/share", "/s", "/h/.local/share/com.example.app", "/h/.cache/com.example.app"}},
      {"set without a home", {{}, "/d", "/s", "/c"}, {"/d", "/s", "/d/com.example.app", "/c/com.example.app"}},
      {"home unset", {{}, {}, {}, {}},
       {account + "/.local/share", account + "/.local/state", account + "/.local/share/com.example.app",
        account + "/.cache/com.example.app"}},
      {"home empty", {"", {}, {}, {}},
       {account + "/.local/share", account + "/.local/state", account + "/.local/share/com.example.app",
        account + "/.cache/com.example.app"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All four variables are set anew for each case, so neither the machine's own values nor those
    // of the case before take part.
    testkit::ScopedEnv env;
    c.env.apply(env);
    expect_places(Desktop::Linux, c.want);
  }
}

TEST(UserPlaces, MacOSUsesTheLibraryFolderWhateverXdgSays) {
  const std::string account = account_home();
  const Places library{"/h/Library/Application Support", "/h/Library/Logs", "/h/Library/WebKit/com.example.app/data",
                       "/h/Library/WebKit/com.example.app/cache"};
  struct Case {
    std::string name;
    Environment env;
    Places want;
  };
  // The last case sets a data folder but no home, to show that the account's home is used and not
  // the XDG value.
  const std::vector<Case> cases = {
      {"no xdg", {"/h", {}, {}, {}}, library},
      {"xdg set", {"/h", "/d", "/s", "/c"}, library},
      {"home unset",
       {{}, "/d", {}, {}},
       {account + "/Library/Application Support", account + "/Library/Logs",
        account + "/Library/WebKit/com.example.app/data", account + "/Library/WebKit/com.example.app/cache"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::ScopedEnv env;
    c.env.apply(env);
    expect_places(Desktop::MacOS, c.want);
  }
}

}  // namespace
