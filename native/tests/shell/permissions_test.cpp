/*
 * Checks the permission model from catalogue to decision. The catalogue lists manifests with their
 * commands and permissions, resolve() turns a capability into sets of allowed and denied commands,
 * and check() decides on a command for a caller. Totals are pinned on purpose, so granting or
 * dropping a permission has to be repeated here. Launcher commands, which carry no plugin prefix,
 * pass check() whatever the caller.
 */
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "commands/dispatcher.h"
#include "shell/permissions.h"

namespace {

namespace p = shell::permissions;

const p::ResolvedSet& resolved() {
  // Resolved once on first use and shared by the tests, so a test that wants a different set must
  // change a copy.
  static const p::ResolvedSet set = *p::resolve(p::catalogue(), p::main_capability());
  return set;
}

TEST(PermissionCatalogue, TwelveManifestsAndOneAllowAndDenyPermissionPerCommand) {
  const auto& cat = p::catalogue();
  EXPECT_EQ(cat.size(), 12u);
  std::size_t permissions = 0;
  for (const auto& m : cat) {
    permissions += m.permissions.size();
    // Two per command, one to allow it and one to deny it: the 170 commands counted in the next
    // test give the 340 permissions below.
    EXPECT_EQ(m.permissions.size(), 2 * m.commands.size()) << m.name;
    for (const auto& perm : m.permissions) {
      EXPECT_EQ(perm.allow.size() + perm.deny.size(), 1u) << perm.identifier;
      // Exactly one of the two lists holds a command, so when allow is empty deny has the entry to
      // read.
      const std::string& command = perm.allow.empty() ? perm.deny.front() : perm.allow.front();
      std::string dashed = command;
      std::replace(dashed.begin(), dashed.end(), '_', '-');
      // The identifier follows from the command: is_minimized becomes allow-is-minimized or
      // deny-is-minimized.
      EXPECT_EQ(perm.identifier, (perm.allow.empty() ? "deny-" : "allow-") + dashed);
    }
  }
  EXPECT_EQ(permissions, 340u);
}

TEST(PermissionCatalogue, CommandsPerManifest) {
  const std::map<std::string, std::size_t> expected = {
      {"core", 0},         {"core:app", 16},  {"core:event", 4},  {"core:image", 5},
      {"core:menu", 22},   {"core:path", 8},  {"core:resources", 1}, {"core:tray", 12},
      {"core:webview", 18}, {"core:window", 79}, {"log", 1},        {"updater", 4}};
  std::map<std::string, std::size_t> actual;
  for (const auto& m : p::catalogue()) actual[m.name] = m.commands.size();
  EXPECT_EQ(actual, expected);
}

TEST(ResolvedPermissions, NinetySevenAllowedNoneDenied) {
  const auto& set = resolved();
  EXPECT_EQ(set.allowed.size(), 97u);
  EXPECT_TRUE(set.denied.empty());
  EXPECT_FALSE(set.app_manifest);
  std::map<std::string, int> per_group;
  for (const auto& [key, entries] : set.allowed) {
    // Stops the test when the list is empty, because entries[0] is read next.
    ASSERT_EQ(entries.size(), 1u) << key;
    EXPECT_TRUE(entries[0].local);
    EXPECT_EQ(entries[0].windows, std::vector<std::string>{"main"});
    EXPECT_TRUE(entries[0].webviews.empty());
    // Skips the seven characters of "plugin:" and stops at the bar. In plugin:window|is_minimized
    // the bar is at 13, so 13 - 7 = 6 characters give window.
    per_group[key.substr(7, key.find('|') - 7)]++;
  }
  // The groups add up to the 97 allowed commands. Most window commands are left out: 28 of 79 are
  // granted.
  EXPECT_EQ(per_group, (std::map<std::string, int>{{"app", 8}, {"event", 4}, {"image", 5}, {"log", 1},
                                                    {"menu", 22}, {"path", 8}, {"resources", 1}, {"tray", 12},
                                                    {"updater", 4}, {"webview", 4}, {"window", 28}}));
}

TEST(ResolvedPermissions, UnknownReferenceIsABuildFault) {
  // In turn an unknown manifest, an unknown permission of a known manifest, and a manifest name
  // with no permission after it. A misspelt reference must fail, not quietly grant nothing.
  for (const char* ref : {"nothing:default", "core:window:allow-fly", "core"}) {
    p::Capability cap{"c", {"main"}, true, {ref}};
    EXPECT_FALSE(p::resolve(p::catalogue(), cap).has_value()) << ref;
  }
}

TEST(PermissionCheck, PluginCommandsNeedAnAllowedEntryForTheCaller) {
  const p::Caller main{"main", "main", true};
  struct Case {
    std::string command;
    p::Caller caller;
    bool allowed;
  };
  // A command missing from the catalogue is refused just like a known one that was not granted.
  // The caller main-2 shows that a window name has to match in full, not merely begin with main.
  const std::vector<Case> cases = {
      {"plugin:window|is_minimized", main, true},
      {"plugin:event|listen", main, true},
      {"plugin:event|unlisten", main, true},
      {"plugin:updater|check", main, true},
      {"plugin:log|log", main, true},
      {"plugin:window|minimize", main, false},
      {"plugin:window|close", main, false},
      {"plugin:window|set_focus", main, false},
      {"plugin:webview|create_webview", main, false},
      {"plugin:app|exit", main, false},
      {"plugin:window|no_such_command", main, false},
      {"plugin:window|is_minimized", {"other", "other", true}, false},
      {"plugin:event|listen", {"main-2", "main-2", true}, false},
      {"plugin:window|is_minimized", {"main", "main", false}, false},  // a remote page
  };
  for (const auto& c : cases) {
    auto result = p::check(resolved(), c.command, c.caller);
    EXPECT_EQ(result.has_value(), c.allowed) << c.command << " from " << c.caller.window;
    if (!result) {
      EXPECT_NE(result.error().find(c.command), std::string::npos) << result.error();
    }
  }
}

TEST(PermissionCheck, LauncherCommandsPassUnchecked) {
  for (const auto& cmd : commands::command_table()) {
    EXPECT_TRUE(p::check(resolved(), cmd.name, {"main", "main", true})) << cmd.name;
    // Even a remote page in another window passes at this level; turning such pages away is the
    // bridge's job, tested with the bridge.
    EXPECT_TRUE(p::check(resolved(), cmd.name, {"other", "other", false})) << cmd.name;
  }
}

TEST(PermissionCheck, ADeniedEntryWinsOverAnAllowedOne) {
  p::ResolvedSet set = resolved();
  // The allowed entry for the same command is still in the set, so this also proves that denied
  // entries take precedence.
  set.denied["plugin:window|is_minimized"] = {{true, {"main"}, {}}};
  auto result = p::check(set, "plugin:window|is_minimized", {"main", "main", true});
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("plugin:window|is_minimized"), std::string::npos);
}

TEST(PermissionCheck, WindowPatternsAreGlobs) {
  // One reference resolves to one allowed command, and the star covers launcher-1 but not main.
  p::Capability cap{"c", {"launcher-*"}, true, {"core:event:allow-listen"}};
  auto set = p::resolve(p::catalogue(), cap);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->allowed.size(), 1u);
  EXPECT_TRUE(p::check(*set, "plugin:event|listen", {"launcher-1", "", true}));
  EXPECT_FALSE(p::check(*set, "plugin:event|listen", {"main", "", true}));
}

}  // namespace
