// quor-demo-release DIR: lays out a small signed sample release under DIR/cdn, as the release
// CDN serves it, with release notes and a service API status document under DIR/cdn/api, and
// prints the environment that points a launcher at it (for `scripts/run` and the window tests).
// The signing key is a fixed demo key: it signs only this sample, never a real release.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/release_builder.h"

namespace {

void write(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The sample game: tells where it ran, then stays up past launch-and-watch's 12 seconds. Its
// log folder is where the launcher looks for the game's: in the XDG state folder.
constexpr const char* kGame = R"(#!/bin/sh
case "$XDG_STATE_HOME" in
  /*) state="$XDG_STATE_HOME" ;;
  *) state="$HOME/.local/state" ;;
esac
log="$state/Quorvander/Quorvander"
mkdir -p "$log"
echo "Quorvander sample game 1.0.0 started with: $*" >>"$log/Player.log"
echo "Quorvander sample game 1.0.0 is running"
sleep "${QUOR_SAMPLE_GAME_SECONDS:-20}"
echo "Quorvander sample game 1.0.0 ended" >>"$log/Player.log"
)";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quor-demo-release DIR\n");
    return 2;
  }
  const std::filesystem::path cdn = std::filesystem::path(argv[1]) / "cdn";
  std::error_code ec;
  std::filesystem::remove_all(cdn, ec);

  std::array<unsigned char, 32> seed{};
  for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<unsigned char>(0x51 + i);
  const auto key = testkit::SigningKey::from_seed(seed);

  testkit::ReleaseSpec spec;
  spec.game_version = "1.0.0";
  spec.build_number = 100;
  spec.tree_root = "Quorvander.app";
  spec.tree_files = {
      {"Contents/MacOS/Quorvander", kGame, 0755, true},
      {"Contents/Info.plist", "<plist><dict><key>CFBundleName</key><string>Quorvander</string></dict></plist>\n",
       0644, false},
  };
  std::string map(256 * 1024, '\0');
  for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<char>((i * 7919) >> 5);
  spec.content = {
      {"data/readme.txt", "The Quorvander sample release.\n", 0644, false},
      {"data/maps/harbour.map", map, 0644, true},
      {"data/lang/en.txt", "greeting=Welcome to Quorvander\n", 0644, true},
  };
  testkit::publish_release(cdn, spec, key);
  write(cdn / "rel/alpha/macos/notes.json",
        R"({"schema_version":1,"releases":[{"version":"1.0.0","date":"2026-12-01","changes":)"
        R"(["The first sample release","A harbour map to look at"]}]})");
  write(cdn / "api/version", R"({"version":"1.0.0","maintenance":false})");

  std::printf("QUOR_RELEASE_PUBKEY=%s\n", key.public_key_base64().c_str());
  return 0;
}
