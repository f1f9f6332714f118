#pragma once
// The one application context the shell starts with: who the launcher is, its one window,
// the security policy its page runs under, the self-updater's settings, the package
// information, the window icon, the embedded interface and the permission data. Built once
// at start-up, read-only afterwards.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/assets.h"
#include "shell/permissions.h"
#include "self_update/updater_settings.h"
#include "support/result.h"

namespace shell {

struct Identity {
  std::string product_name;
  std::string main_binary_name;
  std::string version;
  std::string identifier;
};

struct Rgba {
  std::uint8_t r, g, b, a;
};

struct WindowConfig {
  std::string label;
  std::string page;  // embedded asset, without the leading '/'
  std::string title;
  double width;
  double height;
  bool center;
  bool resizable;
  Rgba background;
  bool visible, decorations, focus, focusable, closable, minimizable, maximizable;
  bool drag_drop;
  bool fullscreen, maximized, always_on_top, always_on_bottom;
};

struct SecurityConfig {
  // Directive -> sources. Unordered: nothing depends on the order in the header.
  std::unordered_map<std::string, std::string> csp;
  bool dev_csp = false;
  bool add_hashes_and_nonces = true;
  bool freeze_prototype = false;
  bool asset_protocol = false;
  std::vector<std::string> asset_protocol_paths;
  bool isolation_frame = false;
  bool global_api_object = false;
  bool private_window_apis = false;
};

struct SemVer {
  unsigned major, minor, patch;
};
support::Result<SemVer> parse_semver(std::string_view text);

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string internal_name;
};

struct WindowIcon {
  unsigned width = 32;
  unsigned height = 32;
  std::span<const unsigned char> rgba;  // four bytes a pixel, rows from the top
};

struct AppContext {
  Identity identity;
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  std::vector<std::string> bundle_icons;
  nlohmann::ordered_json plugins;  // {"updater": {...}}
  PackageInfo package;
  WindowIcon icon;
  const AssetTable* assets = nullptr;
  std::string global_script_hash;  // "'sha256-...'": the bridge's own script
  std::unordered_map<std::string, std::vector<std::string>> page_script_hashes;  // HTML key -> hashes
  permissions::ResolvedSet permissions;
};

// The script the shell installs at document start to give the page its bridge.
std::string_view bridge_script();

// "'sha256-" + base64 SHA-256 of the text + "'".
std::string script_hash(std::string_view script);

// Fails only on a build fault (a constant that does not parse, a wrongly sized icon, a
// permission set that does not resolve).
support::Result<AppContext> build_context(const AssetTable& assets, std::span<const unsigned char> icon_rgba);

const WindowConfig* find_window(const AppContext& context, std::string_view label);

// The Content-Security-Policy header value for an HTML page of the embedded set.
std::string csp_header(const AppContext& context, std::string_view page_key);

// The self-updater's settings as the commands get them.
self_update::UpdaterSettings updater_settings(const AppContext& context);

}  // namespace shell
