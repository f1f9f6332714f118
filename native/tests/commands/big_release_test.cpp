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

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFiles = 300'000;

// "data/d000/asset-000000-xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx.pak": 57 bytes, 1,000 to a folder.
std::string path_of(std::size_t i) {
  std::string path = fmt::format("data/d{:03}/asset-{:06}-", i / 1000, i);
  path.append(57 - path.size() - 4, 'x');
  return path + ".pak";
}

TEST(BigRelease, ThreeHundredThousandFilesAreCheckedAndInstalled) {
  testkit::InstallFixture f;
  testkit::Mount tmpfs(f.root(), "tmpfs", "tmpfs", 0, "size=512m");
  if (!tmpfs.error().empty())
    GTEST_SKIP() << "cannot mount a tmpfs for the install root (" << tmpfs.error() << "); run as root";

  // Made in a child process: the test's own memory is carried into the peak that wait4 reports
  // for every quor-invoke it starts, so it must never hold the release itself.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t maker = ::fork();
  if (maker == 0) {
    testkit::ReleaseSpec spec;
    spec.content = {{path_of(0), "", 0, false}};
    manifest::Manifest m = f.publish(spec).manifest;  // puts the one blob on the CDN
    const manifest::FileEntry shared = m.content.front();
    m.content.assign(kFiles, shared);
    for (std::size_t i = 0; i < kFiles; ++i) m.content[i].path = path_of(i);
    const std::string document = testkit::manifest_document(m);
    testkit::publish_manifest(f.cdn(), "alpha", document, f.key.sign(document));
    fs::remove(f.root() / "pending-manifest.json");
    fs::remove(f.root() / "pending-manifest.json.sig");
    const std::size_t size = document.size();
    (void)!::write(pipe_fds[1], &size, sizeof size);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::size_t document_size = 0;
  ASSERT_EQ(::read(pipe_fds[0], &document_size, sizeof document_size), static_cast<ssize_t>(sizeof document_size));
  ::close(pipe_fds[0]);
  int made = 0;
  ASSERT_EQ(::waitpid(maker, &made, 0), maker);
  ASSERT_TRUE(WIFEXITED(made) && WEXITSTATUS(made) == 0);
  ASSERT_GT(document_size, 45'000'000u);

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
