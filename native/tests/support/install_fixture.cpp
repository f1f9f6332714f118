#include "support/install_fixture.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace testkit {
namespace fs = std::filesystem;

InstallFixture::InstallFixture()
    : key(SigningKey::generate()), server(scratch.path() / "cdn"), root_(scratch.path() / "root") {
  fs::create_directories(scratch.path() / "home");
  fs::create_directories(cdn());
  env.set("QUOR_INSTALL_ROOT", root_.string());
  env.set("QUOR_RELEASE_BASE", server.url());
  env.set("QUOR_RELEASE_PUBKEY", key.public_key_base64());
  env.set("HOME", (scratch.path() / "home").string());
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
  write_file(root_ / "pending-manifest.json.sig", key.sign(document));
}

std::map<std::string, std::string> InstallFixture::files_under(const fs::path& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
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
  std::sort(out.begin(), out.end());
  return out;
}

std::map<std::string, std::string> expected_files(const std::vector<ReleaseFile>& files) {
  std::map<std::string, std::string> out;
  for (const ReleaseFile& f : files) out[f.path] = f.bytes;
  return out;
}

}  // namespace testkit
