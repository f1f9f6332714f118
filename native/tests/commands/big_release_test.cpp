// A release far larger than the usual: 300,000 content files with 57-byte paths (a signed
// manifest of about 49 MB) is checked and installed through quor-invoke, the check's peak
// memory reported. The files are empty and share one blob, and the install root is a tmpfs,
// so that the run's cost is the manifest's and not 300,000 flushes to disk.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/install_fixture.h"
#include "support/invoke.h"
#include "support/mount.h"
#include "support/release_builder.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFiles = 300'000;

// "data/d000/asset-000000-xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx.pak": 57 bytes, 1,000 to a folder.
std::string path_of(std::size_t i) {
  std::string path = fmt::format("data/d{:03}/asset-{:06}-", i / 1000, i);
  path.append(57 - path.size() - 4, 'x');
  return path + ".pak";
}

// Lays the release out under cdn in a child process, so that this process never holds it: its
// own peak is carried into the peak wait4 reports for every quor-invoke it starts. Forked before
// this test has any thread, so the child cannot inherit a lock some thread held. Answers the
// manifest's size, or 0.
std::size_t publish_in_a_child(const fs::path& cdn, const testkit::SigningKey& key) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return 0;
  const pid_t maker = ::fork();
  if (maker == 0) {
    testkit::ReleaseSpec spec;
    spec.content = {{path_of(0), "", 0, false}};
    manifest::Manifest m = testkit::publish_release(cdn, spec, key).manifest;  // the one blob
    const manifest::FileEntry shared = m.content.front();
    m.content.assign(kFiles, shared);
    for (std::size_t i = 0; i < kFiles; ++i) m.content[i].path = path_of(i);
    const std::string document = testkit::manifest_document(m);
    testkit::publish_manifest(cdn, "alpha", document, key.sign(document));
    const std::size_t size = document.size();
    (void)!::write(pipe_fds[1], &size, sizeof size);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::size_t size = 0;
  if (maker < 0 || ::read(pipe_fds[0], &size, sizeof size) != static_cast<ssize_t>(sizeof size)) size = 0;
  ::close(pipe_fds[0]);
  int status = 0;
  if (maker > 0) ::waitpid(maker, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? size : 0;
}

TEST(BigRelease, ThreeHundredThousandFilesAreCheckedAndInstalled) {
  const testkit::ScratchDir made;
  const testkit::SigningKey key = testkit::SigningKey::generate();
  const std::size_t document_size = publish_in_a_child(made / "cdn", key);
  ASSERT_GT(document_size, 45'000'000u);

  testkit::InstallFixture f;
  f.env.set("QUOR_RELEASE_PUBKEY", key.public_key_base64());
  for (const auto& entry : fs::directory_iterator(made / "cdn")) fs::rename(entry.path(), f.cdn() / entry.path().filename());
  testkit::Mount tmpfs(f.root(), "tmpfs", "tmpfs", 0, "size=512m");
  if (!tmpfs.error().empty())
    GTEST_SKIP() << "cannot mount a tmpfs for the install root (" << tmpfs.error() << "); run as root";

  const testkit::Invoked check = testkit::invoke("check_for_update");
  ASSERT_EQ(check.status, 0) << check.answer;
  const auto answer = nlohmann::json::parse(check.answer);
  EXPECT_EQ(answer["state"], "install");
  EXPECT_EQ(answer["fileCount"], kFiles);
  EXPECT_EQ(fs::file_size(f.root() / "pending-manifest.json"), document_size);

  const testkit::Invoked install = testkit::invoke("install_update");
  ASSERT_EQ(install.status, 0) << install.answer;
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(f.root() / "content")) files += e.is_regular_file();
  EXPECT_EQ(files, kFiles);
  EXPECT_TRUE(fs::exists(f.root() / "content" / path_of(kFiles - 1)));

  const testkit::Invoked again = testkit::invoke("check_for_update");
  ASSERT_EQ(again.status, 0) << again.answer;
  EXPECT_EQ(nlohmann::json::parse(again.answer)["state"], "ready");

  // The peaks hold the mapped manifest's pages besides the process's own memory.
  std::cout << "manifest " << document_size << " bytes; peak check " << check.peak_rss_kib << " KiB in "
            << check.took.count() << " ms, install " << install.peak_rss_kib << " KiB in " << install.took.count()
            << " ms, check of the installed release " << again.peak_rss_kib << " KiB in " << again.took.count()
            << " ms\n";
  RecordProperty("check_peak_rss_kib", std::to_string(check.peak_rss_kib));
  RecordProperty("install_peak_rss_kib", std::to_string(install.peak_rss_kib));
}

}  // namespace
