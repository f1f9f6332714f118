/*
 * Builds the launcher's application context from a small asset table and checks the constants,
 * updater settings and policy header that come out of it. Fixture supplies brotli-compressed pages
 * and an icon, build_context turns them into a context or an error, and updater_settings and
 * csp_header read from that context. The remaining tests take the helpers on their own: script
 * hashing, version parsing, asset lookup, decompression and content types. Expected sizes are
 * exact, so a changed key, icon or permission list shows up here.
 */
#include <map>

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "shell/app_config.h"
#include "shell/assets.h"
#include "self_update/updater_config.h"

namespace {

std::vector<unsigned char> brotli(std::string_view text) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  // Goes in as the capacity of out and comes back as the number of bytes written, which the resize
  // below relies on.
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// EVP_DecodeBlock counts three output bytes for each four characters, padding included, so one
// byte is taken off for each trailing =. For the 152-character key file that is 114 - 1 = 113.
// Malformed input gives an empty string.
std::string decode_base64(std::string_view text) {
  std::string out(text.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return {};
  while (!text.empty() && text.back() == '=') {
    text.remove_suffix(1);
    --n;
  }
  out.resize(n);
  return out;
}

// A two-page stand-in for the generated table.
struct Fixture {
  // Members are initialised in declaration order, so html and js must stand before entries, and
  // entries before table.
  std::vector<unsigned char> html = brotli("<!doctype html><p>hi</p>");
  std::vector<unsigned char> js = brotli("console.log(1)");
  // The last number is the uncompressed length: console.log(1) has 14 characters and the page has
  // 24.
  std::vector<shell::EmbeddedAsset> entries{{"/assets/a.js", js, 14}, {"/index.html", html, 24}};
  shell::AssetTable table{entries};
  // 32 by 32 pixels at four bytes each, the 4096 bytes expected of the context's icon.
  std::vector<unsigned char> icon = std::vector<unsigned char>(32 * 32 * 4, 0x7f);
};

// Splits the header at each "; " and then each part at its first space, giving directive name to
// value. The map lets tests compare policies without depending on directive order.
std::map<std::string, std::string> parse_csp(const std::string& header) {
  std::map<std::string, std::string> out;
  std::size_t start = 0;
  while (start <= header.size()) {
    auto end = header.find("; ", start);
    std::string part = header.substr(start, end == std::string::npos ? std::string::npos : end - start);
    auto space = part.find(' ');
    // Checked before the assignment, since a second directive of the same name would silently
    // overwrite the first.
    EXPECT_EQ(out.count(part.substr(0, space)), 0u) << "directive twice: " << part;
    out[part.substr(0, space)] = part.substr(space + 1);
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return out;
}

TEST(AppContext, ConstantValues) {
  Fixture f;
  auto c = shell::build_context(f.table, f.icon);
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->identity.product_name, "Quorvander");
  EXPECT_EQ(c->identity.main_binary_name, "QuorvanderLauncher");
  EXPECT_EQ(c->identity.identifier, "com.quorvander.launcher");
  ASSERT_EQ(c->windows.size(), 1u);
  const shell::WindowConfig* w = shell::find_window(*c, "main");
  // Has to stop the test on null, because w is dereferenced from here on.
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(shell::find_window(*c, "other"), nullptr);
  EXPECT_EQ(w->title, "Quorvander");
  EXPECT_EQ(w->page, "index.html");
  EXPECT_EQ(w->width, 1000.0);
  EXPECT_EQ(w->height, 620.0);
  EXPECT_TRUE(w->center);
  EXPECT_FALSE(w->resizable);
  // The outer parentheses keep the commas inside the braces from being read as further macro
  // arguments.
  EXPECT_EQ((std::array{w->background.r, w->background.g, w->background.b, w->background.a}),
            (std::array<std::uint8_t, 4>{5, 6, 12, 255}));
  EXPECT_EQ(c->package.name, "Quorvander");
  EXPECT_EQ((std::array{c->package.version.major, c->package.version.minor, c->package.version.patch}),
            (std::array{0u, 7u, 1u}));
  EXPECT_EQ(c->icon.rgba.size(), 4096u);
  EXPECT_EQ(c->permissions.allowed.size(), 97u);
}

TEST(AppContext, UpdaterSettings) {
  Fixture f;
  auto c = shell::build_context(f.table, f.icon);
  ASSERT_TRUE(c);
  const auto& updater = c->plugins.at("updater");
  ASSERT_EQ(updater.at("endpoints").size(), 1u);
  const std::string endpoint = updater.at("endpoints")[0];
  EXPECT_TRUE(endpoint.starts_with("https://")) << endpoint;
  EXPECT_TRUE(endpoint.ends_with("/launcher/{{target}}/{{arch}}/latest.json")) << endpoint;
  EXPECT_EQ(updater.at("windows").at("installMode"), "passive");
  // The key is a minisign public-key file: a comment line, then the Ed25519 key with its id.
  const std::string pubkey = updater.at("pubkey");
  // 152 base64 characters decode to 113 bytes, which the size check on the decoded file confirms.
  EXPECT_EQ(pubkey.size(), 152u);
  const std::string file = decode_base64(pubkey);
  ASSERT_EQ(file.size(), 113u);
  auto newline = file.find('\n');
  EXPECT_TRUE(file.starts_with("untrusted comment: minisign public key ")) << file;
  EXPECT_EQ(file.back(), '\n');
  // Takes what lies between the first newline and the final one: 113 - 55 - 2 = 56 characters,
  // which decode to 42 bytes. In the minisign format those are a 2-byte algorithm mark, an 8-byte
  // key id and the 32-byte key.
  const std::string key = decode_base64(file.substr(newline + 1, file.size() - newline - 2));
  ASSERT_EQ(key.size(), 42u);
  EXPECT_EQ(key.substr(0, 2), "Ed");
  auto settings = shell::updater_settings(*c);
  EXPECT_EQ(settings.endpoints, std::vector<std::string>{endpoint});
  EXPECT_EQ(settings.pubkey, pubkey);
  // These settings are obtained without a context and must agree with those read from one, so a
  // change to the endpoint or key has to reach both.
  auto constant = self_update::launcher_updater_settings();
  EXPECT_EQ(constant.endpoints, settings.endpoints);
  EXPECT_EQ(constant.pubkey, settings.pubkey);
}

TEST(AppContext, PolicyHeaderHasTenDirectivesAndTheBridgeHash) {
  Fixture f;
  auto c = shell::build_context(f.table, f.icon);
  ASSERT_TRUE(c);
  const std::string hash = shell::script_hash(shell::bridge_script());
  // 32 digest bytes make 44 base64 characters; the sha256- prefix adds 7 and the two quotes add 2.
  EXPECT_EQ(hash.size(), 53u);
  EXPECT_TRUE(hash.starts_with("'sha256-") && hash.ends_with("'")) << hash;
  auto csp = parse_csp(shell::csp_header(*c, "/index.html"));
  EXPECT_EQ(csp, (std::map<std::string, std::string>{
                     {"base-uri", "'self'"},
                     {"connect-src", "'self' ipc:"},
                     {"default-src", "'self'"},
                     {"font-src", "'self' data:"},
                     {"form-action", "'none'"},
                     {"frame-src", "'none'"},
                     {"img-src", "'self' data: blob:"},
                     {"object-src", "'none'"},
                     {"script-src", "'self' " + hash},
                     {"style-src", "'self' 'unsafe-inline'"},
                 }));
  // Hashes of a page are appended after the bridge hash for that page alone, so /other.html keeps
  // the plain policy.
  c->page_script_hashes["/index.html"] = {"'sha256-page'"};
  EXPECT_EQ(parse_csp(shell::csp_header(*c, "/index.html"))["script-src"], "'self' " + hash + " 'sha256-page'");
  EXPECT_EQ(parse_csp(shell::csp_header(*c, "/other.html"))["script-src"], "'self' " + hash);
}

TEST(AppContext, ScriptHashIsBase64Sha256) {
  // SHA-256 of the empty text.
  EXPECT_EQ(shell::script_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

TEST(AppContext, BuildFaultsStopTheBuild) {
  Fixture f;
  // 100 bytes cannot be the 4096-byte icon, so the build has to fail.
  std::vector<unsigned char> small(100);
  EXPECT_FALSE(shell::build_context(f.table, small));
  // The first fixture entry is the script, which leaves a table without the window's index.html.
  std::vector<shell::EmbeddedAsset> no_page{f.entries[0]};
  EXPECT_FALSE(shell::build_context(shell::AssetTable(no_page), f.icon));
}

TEST(SemVer, Parse) {
  struct Case {
    std::string text;
    bool ok;
  };
  for (const Case& c : std::vector<Case>{{"0.7.1", true}, {"10.20.30", true}, {"0.7", false}, {"0.7.1.2", false},
                                         {"01.2.3", false}, {"a.b.c", false}, {"", false}, {"1.2.3-", false}}) {
    EXPECT_EQ(shell::parse_semver(c.text).has_value(), c.ok) << c.text;
  }
  // Three different numbers, so swapped fields would be noticed.
  auto v = shell::parse_semver("10.20.30");
  ASSERT_TRUE(v);
  EXPECT_EQ((std::array{v->major, v->minor, v->patch}), (std::array{10u, 20u, 30u}));
}

// Lookup is by exact key: one letter short or without the leading slash finds nothing and returns
// null.
TEST(EmbeddedAssets, LookupAndDecompression) {
  Fixture f;
  ASSERT_NE(f.table.find("/index.html"), nullptr);
  EXPECT_EQ(f.table.find("/index.htm"), nullptr);
  EXPECT_EQ(f.table.find("index.html"), nullptr);
  auto html = shell::decompress(*f.table.find("/index.html"));
  ASSERT_TRUE(html);
  EXPECT_EQ(*html, "<!doctype html><p>hi</p>");
  EXPECT_EQ(*shell::decompress(*f.table.find("/assets/a.js")), "console.log(1)");
}

TEST(EmbeddedAssets, CorruptOrMissizedDataIsAnError) {
  Fixture f;
  std::vector<unsigned char> garbage{1, 2, 3, 4};
  std::vector<unsigned char> truncated(f.html.begin(), f.html.begin() + f.html.size() / 2);
  // The last two entries hold an intact stream but claim 23 and 25 bytes for a page of 24.
  // Decompression must therefore compare the real length with the stated one in both directions.
  for (const shell::EmbeddedAsset& a : std::vector<shell::EmbeddedAsset>{
           {"/g", garbage, 4}, {"/t", truncated, 24}, {"/short", f.html, 23}, {"/long", f.html, 25}}) {
    EXPECT_FALSE(shell::decompress(a)) << a.key;
  }
}

TEST(EmbeddedAssets, ContentTypeByExtension) {
  // The last extension decides, so /assets/x.js.map is not taken for a script and gets the
  // octet-stream default.
  const std::map<std::string, std::string> cases = {
      {"/index.html", "text/html"},
      {"/assets/index-AbC_1-x9.js", "text/javascript"},
      {"/assets/index-AbC_1-x9.css", "text/css"},
      {"/assets/logo-12345678.png", "image/png"},
      {"/assets/quor-12345678.jpg", "image/jpeg"},
      {"/assets/Saira-Bold-12345678.ttf", "application/font-sfnt"},
      {"/assets/data.bin", "application/octet-stream"},
      {"/assets/x.js.map", "application/octet-stream"},
  };
  for (const auto& [key, type] : cases) EXPECT_EQ(shell::content_type(key), type) << key;
}

}  // namespace
