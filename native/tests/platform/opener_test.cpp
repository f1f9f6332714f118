/*
 * Checks how addresses and files are handed to the desktop's opener program. A recording opener
 * notes the arguments of each call, and the tests compare them with what was passed in; where no
 * opener can be run, the functions return an error.
 */
#include <gtest/gtest.h>

#include "links/links.h"
#include "platform/opener.h"
#include "support/recording_opener.h"
#include "support/scoped_env.h"

namespace {

using Calls = std::vector<std::vector<std::string>>;

TEST(Opener, PassesTheTargetUnchanged) {
  testkit::RecordingOpener opener;
  ASSERT_TRUE(platform::open_with_desktop("https://wiki.example/tr/wiki").has_value());
  EXPECT_EQ(opener.wait_for_calls(1), (Calls{{"https://wiki.example/tr/wiki"}}));
  ASSERT_TRUE(links::open_url("not a url at all").has_value());
  // The record accumulates, so the wait names the total of two calls and the first is listed
  // again.
  EXPECT_EQ(opener.wait_for_calls(2), (Calls{{"https://wiki.example/tr/wiki"}, {"not a url at all"}}));
}

#ifndef __APPLE__
TEST(Opener, RevealingAFileOpensItsFolder) {
  testkit::RecordingOpener opener;
  // The file does not exist, so its folder must come from the path's text alone.
  ASSERT_TRUE(platform::reveal_in_desktop("/no/such/place/report.txt").has_value());
  EXPECT_EQ(opener.wait_for_calls(1), (Calls{{"/no/such/place"}}));
}

#endif

TEST(Opener, FailsWhenNoOpenerCanBeFound) {
  testkit::ScratchDir empty;
  testkit::ScopedEnv path;
  // PATH holds only an empty folder, so the result does not depend on what the machine has
  // installed.
  path.set("PATH", std::string(empty.path().c_str()));
  EXPECT_EQ(platform::open_with_desktop("https://example.org").error(), "No such file or directory (os error 2)");
  EXPECT_EQ(links::open_url("x").error(), "No such file or directory (os error 2)");
}

#ifndef __APPLE__
TEST(Opener, NeverRunsAProgramNamedOpenOnLinux) {
  testkit::RecordingOpener opener;
  std::filesystem::remove(opener.folder() / "xdg-open");
  // Only `open` is left on the stub folder; the system's own xdg-open may exist further on.
  testkit::ScopedEnv path;
  path.set("PATH", std::string(opener.folder().c_str()));
  EXPECT_FALSE(platform::open_with_desktop("https://example.org").has_value());
  EXPECT_TRUE(opener.calls().empty());
}

#endif

}  // namespace
