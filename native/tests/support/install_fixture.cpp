/*
 * Sets up an install root, a served CDN folder and the environment that points at both, with
 * helpers to publish, damage and compare releases. A test can build a spec with numbered_release,
 * publish it, run an install, then compare files_under with expected_files, since both map
 * relative paths to bytes.
 */
#include "support/install_fixture.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "support/blob_store.h"

namespace testkit {
namespace fs = std::filesystem;

// Members are initialised in declaration order, so scratch exists before server and root_ take
// paths from it.
InstallFixture::InstallFixture(fs::path root)
    : key(SigningKey::generate()),
      server(scratch.path() / "cdn"),
      root_(root.empty() ? scratch.path() / "root" : std::move(root)) {
  fs::create_directories(scratch.path() / "home");
  fs::create_directories(cdn());
  env.set("QUOR_INSTALL_ROOT", root_.string());
  env.set("QUOR_RELEASE_BASE", server.url());
  env.set("QUOR_RELEASE_PUBKEY", key.public_key_base64());
  env.set_home((scratch.path() / "home").string());
}

PublishedRelease InstallFixture::publish(const ReleaseSpec& spec) {
  PublishedRelease release = publish_release(cdn(), spec, key);
  fs::create_directories(root_);
  write_file(root_ / "pending-manifest.json", release.document);
  write_file(root_ / "pending-manifest.json.sig", release.signature);
  return release;
}

void InstallFixture::write_pending(const manifest::Manifest& manifest) {
  const std::string document = manifest_document(manifest);
  fs::create_directories(root_);
  write_file(root_ / "pending-manifest.json", document);
  // Signs the same string that was written, because a signature covers bytes and not manifest
  // fields.
  write_file(root_ / "pending-manifest.json.sig", key.sign(document));
}

std::map<std::string, std::string> InstallFixture::files_under(const fs::path& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  // With the error code form, a missing folder yields an empty map, and a failure to advance ends
  // the walk with what was gathered.
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file()) out[fs::relative(it->path(), folder).string()] = read_file(it->path());
  }
  return out;
}

std::vector<std::string> InstallFixture::entries_under(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    out.push_back(fs::relative(it->path(), folder).string());
  // Directory iteration order is unspecified, so sorting makes two listings comparable.
  std::sort(out.begin(), out.end());
  return out;
}

void damage_install(const InstallFixture& f, const ReleaseSpec& spec) {
  const fs::path exe = f.live_tree(spec) / "Contents/MacOS/Quorvander";
  fs::remove(exe);
  write_file(exe, "damaged");
  // The fresh file does not inherit the removed one's mode; 0755 is what numbered_release gives
  // it.
  fs::permissions(exe, static_cast<fs::perms>(0755));
  write_file(f.root() / "content/data/raw.bin", "damaged too");
}

std::map<std::string, std::string> expected_files(const std::vector<ReleaseFile>& files) {
  std::map<std::string, std::string> out;
  for (const ReleaseFile& f : files) out[f.path] = f.bytes;
  return out;
}

ReleaseSpec numbered_release(int v, const NumberedReleaseSizes& sizes) {
  ReleaseSpec spec;
  spec.game_version = std::to_string(v) + ".0.0";
  spec.release_counter = static_cast<std::uint64_t>(v);
  spec.tree_root = "Quorvander.app";
  // The offsets give each file its own sequence: v = 2 uses seeds 2, 12 and 22. The resource keeps
  // seed 77, so with equal sizes its bytes, and thus its blob, are shared between releases.
  const unsigned seed = static_cast<unsigned>(v);
  spec.content = {
      {"data/levels.pak", sample_bytes(sizes.compressed, seed), 0, true},  // fetched as .zst
      {"data/raw.bin", sample_bytes(sizes.raw, 10 + seed), 0, false},      // only a raw blob
      {"data/shared.txt", "the same in every release", 0644, false},
  };
  spec.tree_files = {
      {"Contents/MacOS/Quorvander", sample_bytes(sizes.executable, 20 + seed), 0755, true},
      {"Contents/Info.plist", "<plist>" + spec.game_version + "</plist>", 0, false},
      {"Contents/Resources/same.dat", sample_bytes(sizes.shared_resource, 77), 0, true},
  };
  return spec;
}

}  // namespace testkit
