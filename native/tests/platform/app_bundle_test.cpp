#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/app_bundle.h"

namespace {

namespace fs = std::filesystem;
using platform::Desktop;

TEST(AppBundle, IsFoundFromTheProgramPathByEachDesktopsLayout) {
  struct Case {
    Desktop desktop;
    std::string program;
    std::string bundle;  // empty: not inside a bundle
  };
  const std::vector<Case> cases = {
      {Desktop::MacOS, "/opt/Quorvander.app/Contents/MacOS/QuorvanderLauncher", "/opt/Quorvander.app"},
      {Desktop::MacOS, "/home/p/Apps/Launcher/Contents/MacOS/QuorvanderLauncher", "/home/p/Apps/Launcher"},
      {Desktop::MacOS, "/opt/quorvander/bin/QuorvanderLauncher", ""},
      {Desktop::MacOS, "/opt/Quorvander.app/Contents/QuorvanderLauncher", ""},
      {Desktop::MacOS, "/Contents/MacOS/QuorvanderLauncher", ""},
      {Desktop::MacOS, "QuorvanderLauncher", ""},
      {Desktop::Linux, "/opt/quorvander-launcher/quorvander-launcher", "/opt/quorvander-launcher"},
      {Desktop::Linux, "/home/p/.local/share/QuorvanderLauncher/QuorvanderLauncher",
       "/home/p/.local/share/QuorvanderLauncher"},
      {Desktop::Linux, "apps/quorvander-launcher/quorvander-launcher", "apps/quorvander-launcher"},
      // A program among others is not a bundle: its folder would be replaced with them.
      {Desktop::Linux, "/home/p/bin/quorvander-launcher", ""},
      {Desktop::Linux, "/usr/bin/quorvander-launcher", ""},
      {Desktop::Linux, "/opt/Quorvander/quorvander-launcher", ""},
      {Desktop::Linux, "/quorvander-launcher", ""},
      {Desktop::Linux, "quorvander-launcher", ""},
      // The macOS layout is not the Linux one.
      {Desktop::Linux, "/opt/Quorvander.app/Contents/MacOS/QuorvanderLauncher", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    auto bundle = platform::bundle_of_program(c.program, c.desktop);
    if (c.bundle.empty()) {
      ASSERT_FALSE(bundle.has_value()) << *bundle;
      EXPECT_NE(bundle.error().find(c.program), std::string::npos) << bundle.error();
    } else {
      ASSERT_TRUE(bundle.has_value()) << bundle.error();
      EXPECT_EQ(*bundle, fs::path(c.bundle));
      // The program found is the one a restart starts from that bundle.
      EXPECT_EQ(platform::program_in_bundle(*bundle, fs::path(c.program).filename(), c.desktop), fs::path(c.program));
    }
  }
}

TEST(AppBundle, ProgramInANamedBundleFollowsTheLayout) {
  EXPECT_EQ(platform::program_in_bundle("/opt/Quorvander.app", "QuorvanderLauncher", Desktop::MacOS),
            fs::path("/opt/Quorvander.app/Contents/MacOS/QuorvanderLauncher"));
  // On Linux the program is named like its folder, whatever the running one is called.
  EXPECT_EQ(platform::program_in_bundle("/opt/launcher", "quor-invoke", Desktop::Linux),
            fs::path("/opt/launcher/launcher"));
  EXPECT_EQ(platform::program_in_bundle("/opt/launcher/", "quor-invoke", Desktop::Linux),
            fs::path("/opt/launcher/launcher"));
}

TEST(AppBundle, OwnProgramIsThisTestsFile) {
  auto own = platform::own_program();
  ASSERT_TRUE(own.has_value()) << own.error();
  EXPECT_EQ(own->filename(), "test_platform");
  EXPECT_TRUE(fs::is_regular_file(*own));
}

}  // namespace
