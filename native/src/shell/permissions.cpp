/*
 * Turns a fixed table of command groups into allow and deny permissions, expands what a capability
 * grants, and answers whether a caller may run a command. Data flows one way: kGroups becomes the
 * catalogue, resolve() expands the capability's references through it into two maps keyed by
 * command_key(), and check() looks a command up in them. A "plugin:" command found in neither map
 * is refused. Granted permissions are held as pointers into the catalogue until the maps are
 * filled, so the catalogue must stay unchanged during resolve().
 */
#include "shell/permissions.h"

#include <fnmatch.h>

#include <algorithm>
#include <initializer_list>
#include <set>

#include <fmt/format.h>

namespace shell::permissions {
namespace {

using Names = std::initializer_list<std::string_view>;

// Both lists become permissions, but only the first also enters the default set. A command in
// neither list has no permission that a capability could name.
struct Group {
  std::string_view manifest;
  Names allowed_by_default;  // commands whose allow permission is in the default set
  Names other;               // commands in the catalogue that the default set leaves out
};

// Every command group the shell offers the page. Only the defaults are granted.
const Group kGroups[] = {
    {"core:app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
      "version", "shell_version"},
     {"app_hide", "app_show", "default_window_icon", "exit", "fetch_data_store_identifiers", "remove_data_store",
      "set_app_theme", "set_dock_visibility"}},
    {"core:event", {"emit", "emit_to", "listen", "unlisten"}, {}},
    {"core:image", {"from_bytes", "from_path", "new", "rgba", "size"}, {}},
    {"core:menu",
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
      "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
      "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
      "text"},
     {}},
    {"core:path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"},
     {}},
    {"core:resources", {"close"}, {}},
    {"core:tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
      "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
     {}},
    {"core:webview",
     {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"},
     {"clear_all_browsing_data", "create_webview", "create_webview_window", "print", "reparent",
      "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus", "set_webview_position",
      "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_show"}},
    {"core:window",
     {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
      "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
      "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
      "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position",
      "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"},
     {"center", "close", "create", "destroy", "hide", "maximize", "minimize", "request_user_attention",
      "set_always_on_bottom", "set_always_on_top", "set_background_color", "set_badge_count", "set_badge_label",
      "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon", "set_cursor_position",
      "set_cursor_visible", "set_decorations", "set_effects", "set_enabled", "set_focus", "set_focusable",
      "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size",
      "set_minimizable", "set_overlay_icon", "set_position", "set_progress_bar", "set_resizable", "set_shadow",
      "set_simple_fullscreen", "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
      "set_title_bar_style", "set_traffic_light_position", "set_visible_on_all_workspaces", "show",
      "start_dragging", "start_resize_dragging", "toggle_maximize", "unmaximize", "unminimize"}},
    {"log", {"log"}, {}},
    {"updater", {"check", "download", "download_and_install", "install"}, {}},
};

// Permission identifiers use dashes where commands use underscores: "is_minimized" is granted by
// "allow-is-minimized".
std::string dashed(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

// Each command yields a pair such as "allow-join" and "deny-join", and each "core:" group adds a
// reference such as "core:path:default" to the "core" manifest, which has no commands of its own.
// Thus "core:default" reaches the defaults of all those groups, while "log" and "updater" must be
// named separately.
std::vector<Manifest> build_catalogue() {
  std::vector<Manifest> out;
  Manifest core{"core", {}, {}, {}};
  for (const Group& g : kGroups) {
    Manifest m{std::string(g.manifest), {}, {}, {}};
    std::vector<std::string_view> commands(g.allowed_by_default);
    commands.insert(commands.end(), g.other.begin(), g.other.end());
    // Puts the commands of both lists into one alphabetical order; default_set below keeps the
    // table's order.
    std::sort(commands.begin(), commands.end());
    for (std::string_view c : commands) {
      m.commands.emplace_back(c);
      m.permissions.push_back({"allow-" + dashed(c), {std::string(c)}, {}});
      m.permissions.push_back({"deny-" + dashed(c), {}, {std::string(c)}});
    }
    for (std::string_view c : g.allowed_by_default) m.default_set.push_back("allow-" + dashed(c));
    if (g.manifest.starts_with("core:")) core.default_set.push_back(std::string(g.manifest) + ":default");
    out.push_back(std::move(m));
  }
  // "core" goes to the front, where resolve() takes it as the owner its expansion starts from.
  out.insert(out.begin(), std::move(core));
  return out;
}

// The pointer refers into the given vector and holds only while that vector is neither changed nor
// destroyed.
const Manifest* find_manifest(const std::vector<Manifest>& catalogue, std::string_view name) {
  for (const Manifest& m : catalogue)
    if (m.name == name) return &m;
  return nullptr;
}

// Expands one reference ("core:default", "core:path:default", "allow-join" inside a manifest)
// into the permissions it grants.
support::Result<void> expand(const std::vector<Manifest>& catalogue, const Manifest& owner, std::string_view ref,
                             std::vector<std::pair<const Manifest*, const Permission*>>& out, int depth) {
  // A capability's reference starts at depth 0 and each set adds one. "core:default" reaches 2:
  // the core set, a group's set such as "core:app:default", then "allow-name".
  if (depth > 8) return support::fail(fmt::format("permission set {} refers to itself", ref));
  const Manifest* manifest = &owner;
  std::string_view id = ref;
  // Splits at the last colon, since manifest names hold colons too: "core:path:default" gives
  // manifest "core:path" and id "default". Without a colon the owner's own permissions are
  // searched.
  if (auto colon = ref.rfind(':'); colon != std::string_view::npos) {
    manifest = find_manifest(catalogue, ref.substr(0, colon));
    id = ref.substr(colon + 1);
    if (!manifest) return support::fail(fmt::format("unknown permission manifest in {}", ref));
  }
  if (id == "default") {
    for (const std::string& item : manifest->default_set) TRY_VOID(expand(catalogue, *manifest, item, out, depth + 1));
    return {};
  }
  for (const Permission& p : manifest->permissions) {
    if (p.identifier == id) {
      out.emplace_back(manifest, &p);
      return {};
    }
  }
  return support::fail(fmt::format("unknown permission {} in {}", id, manifest->name));
}

// Labels are compared as shell patterns: "main*" would cover "main-2", while "main" covers just
// itself. The copy gives fnmatch the terminating NUL that a string_view does not promise.
bool matches_any(const std::vector<std::string>& patterns, std::string_view label) {
  const std::string text(label);
  for (const std::string& p : patterns)
    if (fnmatch(p.c_str(), text.c_str(), 0) == 0) return true;
  return false;
}

// One matching entry is enough, by window label or by web view label. An empty pattern list
// matches nothing, so an entry with both lists empty applies to nobody.
bool entry_matches(const std::vector<Entry>& entries, const Caller& caller) {
  for (const Entry& e : entries) {
    // An entry for local content does not apply to a foreign page, even when its labels match.
    if (e.local && !caller.local) continue;
    if (matches_any(e.windows, caller.window) || matches_any(e.webviews, caller.webview)) return true;
  }
  return false;
}

}  // namespace

// Built on the first call and kept until the process ends, so references and pointers into it stay
// valid.
const std::vector<Manifest>& catalogue() {
  static const std::vector<Manifest> kCatalogue = build_catalogue();
  return kCatalogue;
}

const Capability& main_capability() {
  static const Capability kMain{"main-window", {"main"}, true, {"core:default", "log:default", "updater:default"}};
  return kMain;
}

// resolve() stores its entries under this form and check() looks up the command as the page sends
// it, so both must agree: "core:window" with "is_minimized" gives "plugin:window|is_minimized".
// The 5 is the length of "core:".
std::string command_key(std::string_view manifest, std::string_view command) {
  if (manifest.starts_with("core:")) manifest.remove_prefix(5);
  return fmt::format("plugin:{}|{}", manifest, command);
}

bool is_plugin_command(std::string_view command) { return command.starts_with("plugin:"); }

// Works in two passes: every reference is expanded into granted permissions, then the commands of
// each are filed under their keys. The first reference that fails ends it with an error, so no
// partial set is returned.
support::Result<ResolvedSet> resolve(const std::vector<Manifest>& catalogue, const Capability& capability) {
  std::vector<std::pair<const Manifest*, const Permission*>> granted;
  for (const std::string& ref : capability.permissions) {
    // A capability's reference must name its manifest, as it has no owner to be searched in. The
    // check for an empty catalogue also guards front() below.
    if (ref.find(':') == std::string::npos || catalogue.empty())
      return support::fail(fmt::format("permission {} names no manifest", ref));
    TRY_VOID(expand(catalogue, catalogue.front(), ref, granted, 0));
  }
  ResolvedSet set;
  // The web view list stays empty, so what is granted here matches by window label alone.
  const Entry entry{capability.local, capability.windows, {}};
  for (auto [manifest, permission] : granted) {
    for (const std::string& c : permission->allow) {
      auto& entries = set.allowed[command_key(manifest->name, c)];
      // Every entry made in this call is the same, so a command granted twice, by a set and by a
      // reference of its own, needs just one.
      if (entries.empty()) entries.push_back(entry);
    }
    for (const std::string& c : permission->deny) {
      auto& entries = set.denied[command_key(manifest->name, c)];
      if (entries.empty()) entries.push_back(entry);
    }
  }
  return set;
}

support::Result<void> check(const ResolvedSet& set, std::string_view command, const Caller& caller) {
  // resolve() leaves app_manifest false, so names without the "plugin:" prefix pass without a
  // lookup.
  if (!is_plugin_command(command) && !set.app_manifest) return {};
  // Denials come first: a command both allowed and denied for this caller is refused. A denial
  // whose entries do not match the caller has no effect.
  if (auto denied = set.denied.find(command); denied != set.denied.end() && entry_matches(denied->second, caller))
    return support::fail(fmt::format("{} denied by the permission set", command));
  if (auto allowed = set.allowed.find(command); allowed != set.allowed.end() && entry_matches(allowed->second, caller))
    return {};
  return support::fail(fmt::format("{} not allowed by the permission set", command));
}

}  // namespace shell::permissions
