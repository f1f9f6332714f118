// quor-publish CDN_DIR SPEC_JSON: lays a signed test release out in CDN_DIR as the launcher
// fetches it (manifest, signature, blobs, and release notes when the description lists some) and
// prints {"publicKey": base64} for QUOR_RELEASE_PUBKEY. A test tool, not part of the launcher.
//
// SPEC_JSON (a file): {"key": "name of the test key", "game_version", "release_counter",
//   "build_number", "commit_sha", "channel", "expires", "min_launcher_version",
//   "tree_root", "tree_files": [FILE], "content": [FILE],
//   "signature": "good" | "other-key", "notes": [{"version","date","changes"}]}
// FILE: {"path", "text" | "size" (that many pseudo-random bytes), "mode", "compress"}
// The same key name always gives the same key, so later releases verify with the first key.
#include <cstdio>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "support/release_builder.h"

namespace {

using nlohmann::json;

testkit::SigningKey key_named(const std::string& name) {
  std::string digest = testkit::sha256_hex("quor-publish:" + name);
  std::array<unsigned char, 32> seed{};
  for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<unsigned char>(std::stoi(digest.substr(2 * i, 2), nullptr, 16));
  return testkit::SigningKey::from_seed(seed);
}

// Bytes that do not compress, the same for the same path and size.
std::string noise(const std::string& path, std::uint64_t size) {
  std::uint64_t state = std::hash<std::string>{}(path) | 1;
  std::string out(size, '\0');
  for (char& c : out) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    c = static_cast<char>(state & 0xff);
  }
  return out;
}

std::vector<testkit::ReleaseFile> files_of(const json& list) {
  std::vector<testkit::ReleaseFile> out;
  for (const json& f : list) {
    testkit::ReleaseFile file;
    file.path = f.at("path").get<std::string>();
    file.bytes = f.contains("size") ? noise(file.path, f["size"].get<std::uint64_t>()) : f.value("text", std::string());
    file.mode = f.value("mode", 0u);
    file.compress = f.value("compress", false);
    out.push_back(std::move(file));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: quor-publish CDN_DIR SPEC_JSON\n");
    return 2;
  }
  std::ifstream in(argv[2]);
  json spec = json::parse(in, nullptr, false);
  if (spec.is_discarded() || !spec.is_object()) {
    std::fprintf(stderr, "quor-publish: %s is not a JSON object\n", argv[2]);
    return 2;
  }
  try {
    testkit::ReleaseSpec release;
    release.channel = spec.value("channel", release.channel);
    release.release_counter = spec.value("release_counter", release.release_counter);
    release.expires = spec.value("expires", release.expires);
    release.game_version = spec.value("game_version", release.game_version);
    release.build_number = spec.value("build_number", release.build_number);
    release.commit_sha = spec.value("commit_sha", release.commit_sha);
    release.min_launcher_version = spec.value("min_launcher_version", release.min_launcher_version);
    release.tree_root = spec.value("tree_root", std::string());
    release.tree_files = files_of(spec.value("tree_files", json::array()));
    release.content = files_of(spec.value("content", json::array()));

    const std::filesystem::path cdn = argv[1];
    testkit::SigningKey key = key_named(spec.value("key", std::string("release")));
    auto published = testkit::publish_release(cdn, release, key);
    if (spec.value("signature", std::string("good")) == "other-key") {
      testkit::SigningKey stranger = key_named(spec.value("key", std::string("release")) + ":stranger");
      testkit::publish_manifest(cdn, release.channel, published.document, stranger.sign(published.document));
    }
    if (spec.contains("notes")) {
      json notes = {{"schema_version", 1}, {"releases", spec["notes"]}};
      std::ofstream out(cdn / "rel" / release.channel / "macos" / "notes.json", std::ios::binary | std::ios::trunc);
      out << notes.dump();
      if (!out.flush()) throw std::runtime_error("cannot write notes.json");
    }
    std::printf("%s\n", json{{"publicKey", key.public_key_base64()}}.dump().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quor-publish: %s\n", e.what());
    return 1;
  }
  return 0;
}
