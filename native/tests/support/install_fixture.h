#pragma once
// A player's machine for install runs: an install root in a scratch folder, the release CDN as
// an in-process server over a folder, and the environment pointing at both. publish() lays a
// release out on the CDN and stores its signed manifest as the pending pair, as a check would.
//
//   testkit::InstallFixture f;
//   testkit::ReleaseSpec spec;
//   spec.tree_root = "Quorvander.app";
//   spec.tree_files = {{"Contents/MacOS/Quorvander", "exe", 0755, true}};
//   auto release = f.publish(spec);
//   update::run(sink, cancel, false);
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/release_builder.h"
#include "support/scoped_env.h"
#include "support/scratch_dir.h"
#include "support/test_server.h"

namespace testkit {

class InstallFixture {
 public:
  // `root`: the install root (default: "root" in the scratch folder), e.g. on a file system
  // mounted for the test.
  explicit InstallFixture(std::filesystem::path root = {});

  // The release on the CDN, its manifest and signature as the pending pair.
  PublishedRelease publish(const ReleaseSpec& spec);
  // A hand-altered manifest, signed, as the pending pair (its blobs must already be on the CDN).
  void write_pending(const manifest::Manifest& manifest);

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path cdn() const { return scratch.path() / "cdn"; }
  std::filesystem::path staging() const { return root_ / "staging"; }
  std::filesystem::path live_tree(const ReleaseSpec& spec) const { return root_ / "game" / spec.tree_root; }

  // Every regular file under `folder`, by relative path, with its bytes.
  static std::map<std::string, std::string> files_under(const std::filesystem::path& folder);
  // Every entry (folders too) under `folder`, relative, sorted.
  static std::vector<std::string> entries_under(const std::filesystem::path& folder);

  ScratchDir scratch;
  SigningKey key;
  TestServer server;
  ScopedEnv env;

 private:
  std::filesystem::path root_;
};

// Release number v of a small game: content with a .zst-compressed file, a raw-only file and a
// file that is the same in every release; a tree with the executable, a per-release Info.plist
// and a resource shared by all releases. The sizes let a test choose how many body pieces,
// writes and kill points a run has.
struct NumberedReleaseSizes {
  std::size_t compressed = 400'000;
  std::size_t raw = 120'000;
  std::size_t executable = 30'000;
  std::size_t shared_resource = 40'000;
};
ReleaseSpec numbered_release(int v, const NumberedReleaseSizes& sizes = {});

// What a repair mends: the game executable of an installed `spec` replaced by a fresh file
// (a new inode, so a retained previous tree that shares it keeps its bytes) and a content file
// overwritten.
void damage_install(const InstallFixture& f, const ReleaseSpec& spec);

// The files a release installs under `folder`, as files_under() reads them.
std::map<std::string, std::string> expected_files(const std::vector<ReleaseFile>& files);

}  // namespace testkit
