#pragma once
// What the page may call of the shell's own command groups. The catalogue and the one
// capability are fixed data; the resolved set is computed from them once at start-up and
// consulted for every "plugin:" call. The launcher's own commands are not under this set.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace shell::permissions {

struct Permission {
  std::string identifier;  // "allow-is-minimized"
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct Manifest {
  std::string name;  // "core:window", "log", ...
  std::vector<std::string> commands;
  std::vector<Permission> permissions;
  // Permission identifiers of this manifest, or "manifest:set" references to another one.
  std::vector<std::string> default_set;
};

struct Capability {
  std::string identifier;
  std::vector<std::string> windows;  // label patterns
  bool local = true;                 // only the application's own content
  std::vector<std::string> permissions;  // "core:default", ...
};

// Who is calling: the window's label, the web view's label and whether the page is our own.
struct Caller {
  std::string_view window;
  std::string_view webview;
  bool local = false;
};

struct Entry {
  bool local = true;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
};

struct ResolvedSet {
  std::map<std::string, std::vector<Entry>, std::less<>> allowed;  // "plugin:window|is_minimized"
  std::map<std::string, std::vector<Entry>, std::less<>> denied;
  bool app_manifest = false;  // the launcher's own commands are not checked
};

const std::vector<Manifest>& catalogue();
const Capability& main_capability();

// Fails on a reference to a set or permission that the catalogue lacks (a build fault).
support::Result<ResolvedSet> resolve(const std::vector<Manifest>& catalogue, const Capability& capability);

// "plugin:" + group + "|" + command, the group being the manifest name without "core:".
std::string command_key(std::string_view manifest, std::string_view command);

bool is_plugin_command(std::string_view command);

// Ok for the launcher's own commands and for allowed plugin commands; otherwise the refusal
// text, which names the command.
support::Result<void> check(const ResolvedSet& set, std::string_view command, const Caller& caller);

}  // namespace shell::permissions
