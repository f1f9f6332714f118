/*
 * Checks which folder is chosen for runtime files: an absolute XDG_RUNTIME_DIR as it stands,
 * otherwise a folder under TMPDIR with the user id in its name. That folder is made for the owner
 * alone and accepted again on the next call. Anything else at its path is refused with an error
 * that names it. The tests of the fallback point TMPDIR at a scratch folder of their own.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/runtime_dir.h"
#include "support/scoped_env.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(RuntimeDir, TakesAnAbsoluteXdgRuntimeDirAsItIs) {
  testkit::ScopedEnv env;
  env.set("XDG_RUNTIME_DIR", "/run/user/4242");
  EXPECT_EQ(platform::runtime_dir(), fs::path("/run/user/4242"));
}

TEST(RuntimeDir, WithoutOneCreatesAPrivateFolderInTheTemporaryFolder) {
  // Unset, empty and relative must all lead to the same fallback.
  for (const std::optional<std::string>& xdg : {std::optional<std::string>{}, {""}, {"relative/run"}}) {
    testkit::ScratchDir tmp;
    testkit::ScopedEnv env;
    env.set("TMPDIR", tmp.path().string());
    env.set("XDG_RUNTIME_DIR", xdg);
    const fs::path expected = tmp / fmt::format("quorvander-{}", geteuid());
    auto dir = platform::runtime_dir();
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(*dir, expected);
    struct stat st{};
    // lstat does not follow links, so a link to a folder would fail the S_ISDIR check.
    ASSERT_EQ(lstat(expected.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(platform::runtime_dir(), expected) << "found again on the next start";
  }
}

TEST(RuntimeDir, RefusesAFolderThatIsNotPlainlyThisUsers) {
  struct Case {
    const char* name;
    bool needs_root;
    std::function<void(const fs::path& place, const fs::path& scratch)> prepare;
  };
  const std::vector<Case> cases = {
      {"a plain file", false, [](const fs::path& place, const fs::path&) { testkit::write_file(place, "x"); }},
      {"a folder others may enter", false,
       [](const fs::path& place, const fs::path&) {
         fs::create_directory(place);
         // Set explicitly because the mode from create_directory depends on the umask; 0755 lets
         // group and others in.
         fs::permissions(place, fs::perms(0755));
       }},
      {"a link to a folder of ours", false,
       [](const fs::path& place, const fs::path& scratch) {
         // The link's target would be accepted in its own right, ours and 0700, so the link itself
         // is the only ground for refusal.
         fs::create_directory(scratch / "mine");
         fs::permissions(scratch / "mine", fs::perms(0700));
         fs::create_directory_symlink(scratch / "mine", place);
       }},
      {"a folder of another user", true,
       [](const fs::path& place, const fs::path&) {
         fs::create_directory(place);
         // The mode is the right one, which leaves the owner as the only difference. Giving a
         // folder away takes root, hence needs_root.
         fs::permissions(place, fs::perms(0700));
         ASSERT_EQ(chown(place.c_str(), 65534, 65534), 0);
       }},
  };
  for (const Case& c : cases) {
    if (c.needs_root && geteuid() != 0) {
      std::printf("skipped \"%s\": only root can make a folder of another user\n", c.name);
      continue;
    }
    testkit::ScratchDir tmp;
    testkit::ScopedEnv env;
    env.set("TMPDIR", tmp.path().string());
    env.set("XDG_RUNTIME_DIR", std::nullopt);
    // This must be exactly the path the fallback builds, user id included; otherwise the obstacle
    // would stand beside it and the call would succeed.
    const fs::path place = tmp / fmt::format("quorvander-{}", geteuid());
    c.prepare(place, tmp.path());
    auto dir = platform::runtime_dir();
    ASSERT_FALSE(dir) << c.name;
    EXPECT_NE(dir.error().find(place.string()), std::string::npos) << c.name << ": " << dir.error();
  }
}

}  // namespace
