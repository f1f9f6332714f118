#include <gtest/gtest.h>

#include "report/installed_build.h"
#include "support/file_tree.h"
#include "support/scratch_dir.h"

namespace {

TEST(InstalledBuild, ReadsWhatInstalledJsonRecords) {
  struct Case {
    const char* why;
    std::optional<std::string> file;
    std::string json;  // of the result, "null" for none
  };
  const Case cases[] = {
      {"no file", std::nullopt, "null"},
      {"not JSON", "{\"gameVersion\":", "null"},
      {"not an object", "[\"1.0\"]", "null"},
      {"no gameVersion", "{\"buildNumber\":3}", "null"},
      {"gameVersion not a string", "{\"gameVersion\":1}", "null"},
      {"not UTF-8", "{\"gameVersion\":\"1.\xff\"}", "null"},
      {"everything", "{\"gameVersion\":\"1.2.0\",\"buildNumber\":412,\"commitSha\":\"abc\",\"other\":1}",
       R"({"version":"1.2.0","buildNumber":412,"commit":"abc"})"},
      {"largest build number", "{\"gameVersion\":\"1\",\"buildNumber\":18446744073709551615}",
       R"({"version":"1","buildNumber":18446744073709551615,"commit":null})"},
      {"build number past 64 bits", "{\"gameVersion\":\"1\",\"buildNumber\":18446744073709551616}",
       R"({"version":"1","buildNumber":null,"commit":null})"},
      {"negative build number", "{\"gameVersion\":\"1\",\"buildNumber\":-1}",
       R"({"version":"1","buildNumber":null,"commit":null})"},
      {"fractional build number", "{\"gameVersion\":\"1\",\"buildNumber\":1.5}",
       R"({"version":"1","buildNumber":null,"commit":null})"},
      {"exponent build number", "{\"gameVersion\":\"1\",\"buildNumber\":1e3}",
       R"({"version":"1","buildNumber":null,"commit":null})"},
      {"string build number", "{\"gameVersion\":\"1\",\"buildNumber\":\"7\"}",
       R"({"version":"1","buildNumber":null,"commit":null})"},
      {"commit not a string", "{\"gameVersion\":\"1\",\"commitSha\":7}",
       R"({"version":"1","buildNumber":null,"commit":null})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    testkit::ScratchDir root;
    if (c.file) testkit::put_file(root / "installed.json", *c.file);
    auto build = report::installed_build(root.path());
    EXPECT_EQ(build ? report::to_json(*build).dump() : "null", c.json);
  }
}

}  // namespace
