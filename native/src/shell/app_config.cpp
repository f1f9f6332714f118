/*
 * Fills the launcher's start-up context from constants and the caller's embedded data, then
 * answers questions about it. build_context works part by part and stops at the first failure, so
 * its caller gets a complete context or an error. The policy table and script hashes stored there
 * are what csp_header later joins into one header value, and updater_settings reads the plugin
 * entry back. The context only borrows the asset table and the icon pixels, so both must outlive
 * it.
 */
#include "shell/app_config.h"

#include <charconv>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "lib/version.h"
#include "shell/bridge_script.h"
#include "self_update/updater_config.h"

namespace shell {
namespace {

WindowConfig main_window() {
  WindowConfig w;
  w.label = "main";
  w.page = "index.html";
  w.title = "Quorvander";
  w.width = 1000.0;
  w.height = 620.0;
  w.center = true;
  w.resizable = false;
  w.background = {5, 6, 12, 255};
  w.visible = w.decorations = w.focus = w.focusable = true;
  w.closable = w.minimizable = w.maximizable = true;
  w.drag_drop = true;
  w.fullscreen = w.maximized = w.always_on_top = w.always_on_bottom = false;
  return w;
}

SecurityConfig security() {
  SecurityConfig s;
  // Calls from the page travel through the web view's message handler, not through an HTTP
  // origin, so connect-src needs only the bridge scheme.
  s.csp = {
      {"base-uri", "'self'"},
      {"connect-src", "'self' ipc:"},
      {"default-src", "'self'"},
      {"font-src", "'self' data:"},
      {"form-action", "'none'"},
      {"frame-src", "'none'"},
      {"img-src", "'self' data: blob:"},
      {"object-src", "'none'"},
      {"script-src", "'self'"},
      {"style-src", "'self' 'unsafe-inline'"},
  };
  return s;
}

}  // namespace

std::string_view bridge_script() { return kBridgeScript; }

std::string script_hash(std::string_view script) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(script.data(), script.size(), digest, &length, EVP_sha256(), nullptr);
  // Base64 turns the 32 digest bytes into 44 characters and a closing NUL, 45 bytes in all, so 64
  // are enough; n leaves the NUL out.
  unsigned char encoded[64] = {};
  int n = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
  return fmt::format("'sha256-{}'", std::string_view(reinterpret_cast<const char*>(encoded), n));
}

// Takes exactly three dot-separated numbers: "1.10.3" gives 1, 10 and 3, "1.2" fails at the
// missing dot, and "1.2.3-beta" fails because text is left over after the third number.
support::Result<SemVer> parse_semver(std::string_view text) {
  unsigned parts[3] = {};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (p == end || *p != '.') return support::fail(fmt::format("invalid version {}", text));
      ++p;
    }
    // A leading zero is accepted only as the whole number, so "0.1.0" passes and "01.1.0" does
    // not. Testing p against end first keeps both reads inside the text.
    if (p == end || (*p == '0' && p + 1 != end && p[1] != '.'))
      return support::fail(fmt::format("invalid version {}", text));
    auto [next, ec] = std::from_chars(p, end, parts[i]);
    // A number too large for unsigned also ends here, as an error rather than a wrapped value.
    if (ec != std::errc() || next == p) return support::fail(fmt::format("invalid version {}", text));
    p = next;
  }
  if (p != end) return support::fail(fmt::format("invalid version {}", text));
  return SemVer{parts[0], parts[1], parts[2]};
}

support::Result<AppContext> build_context(const AssetTable& assets, std::span<const unsigned char> icon_rgba) {
  AppContext c;
  c.identity = {"Quorvander", "QuorvanderLauncher", std::string(lib::kLauncherVersion),
                std::string(lib::kAppIdentifier)};
  c.windows = {main_window()};
  c.security = security();
  c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                    "icons/icon.ico"};
  c.plugins = {{"updater", self_update::launcher_updater_plugin_config()}};
  c.package = {std::string(lib::kPackageName), TRY(parse_semver(lib::kLauncherVersion)), "Tovaline Studios",
               "The Quorvander PC launcher: installs, updates and starts the game", "app"};
  // 32 by 32 pixels at four bytes each make 4096 bytes; the icon code reads that many without
  // measuring again.
  if (icon_rgba.size() != 32u * 32u * 4u)
    return support::fail(fmt::format("window icon has {} bytes, not 32x32 RGBA", icon_rgba.size()));
  c.icon = {32, 32, icon_rgba};
  // Pages are stored without the leading slash but asset keys have one, so "index.html" is looked
  // up as "/index.html".
  if (!assets.find("/" + c.windows.front().page))
    return support::fail(fmt::format("the embedded interface has no {}", c.windows.front().page));
  c.assets = &assets;
  c.global_script_hash = script_hash(bridge_script());
  // Each HTML page gets an entry with an empty list, so csp_header adds nothing for it beyond the
  // global hash.
  for (const EmbeddedAsset& a : assets.entries())
    if (a.key.ends_with(".html")) c.page_script_hashes[std::string(a.key)] = {};
  c.permissions = TRY(permissions::resolve(permissions::catalogue(), permissions::main_capability()));
  return c;
}

const WindowConfig* find_window(const AppContext& context, std::string_view label) {
  for (const WindowConfig& w : context.windows)
    if (w.label == label) return &w;
  return nullptr;
}

std::string csp_header(const AppContext& context, std::string_view page_key) {
  std::string out;
  for (const auto& [directive, sources] : context.security.csp) {
    if (!out.empty()) out += "; ";
    out += directive;
    out += ' ';
    out += sources;
    if (directive == "script-src" && context.security.add_hashes_and_nonces) {
      if (!context.global_script_hash.empty()) out += ' ' + context.global_script_hash;
      // A page key without an entry is no error: the directive then keeps its sources and the
      // global hash.
      if (auto page = context.page_script_hashes.find(std::string(page_key));
          page != context.page_script_hashes.end())
        for (const std::string& h : page->second) out += ' ' + h;
    }
  }
  return out;
}

self_update::UpdaterSettings updater_settings(const AppContext& context) {
  // The at and get calls throw on a missing key or a wrong type, so the context must carry the
  // updater entry that build_context stores.
  self_update::UpdaterSettings s;
  const auto& updater = context.plugins.at("updater");
  for (const auto& e : updater.at("endpoints")) s.endpoints.push_back(e.get<std::string>());
  s.pubkey = updater.at("pubkey").get<std::string>();
  return s;
}

}  // namespace shell
