/*
 * The test compares two readers of the same manifest JSON, one that returns everything and one
 * that leaves the file lists empty. Each variant of a base document goes through both, and they
 * have to agree on success, on the error or on the remaining fields.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "manifest/manifest.h"

namespace {

constexpr std::string_view kDocument = R"({"schema_version": 1, "channel": "alpha", "release_counter": 5,
 "expires": "2999-01-01T00:00:00Z", "game_version": "1.2.0", "build_number": 120, "commit_sha": "abc123",
 "net_protocol": 3, "min_launcher_version": "0.7.0",
 "executable_tree": {"root": "Quorvander.app", "sha256": "tt", "size": 4,
   "files": [{"path": "Contents/MacOS/Quorvander", "size": 4, "sha256": "aa", "mode": 493}]},
 "content": [{"path": "data/a.pak", "size": 3, "sha256": "bb", "zsize": 2},
             {"path": "data/b.pak", "size": 0, "sha256": "cc", "zsize": null}]})";

// Changes the first match only. A pattern that is not found fails the test, because the row would
// otherwise silently check the unchanged document.
std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
  std::string out(text);
  const auto at = out.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  // Calling replace with npos would throw, so the text is returned as it was.
  if (at != std::string::npos) out.replace(at, from.size(), to);
  return out;
}

// The header reader answers every document as the full reader does, fault for fault and
// position for position, and differs only in the lists it leaves empty.
TEST(ParseManifestHeader, AcceptsAndRefusesExactlyWhatTheFullReaderDoes) {
  const std::vector<std::string> documents = {
      std::string(kDocument),
      replaced(kDocument, "\"mode\": 493", "\"mode\": null"),
      replaced(kDocument, "\"mode\": 493", "\"mode\": 493, \"mode\": 1"),
      replaced(kDocument, "\"size\": 3", "\"size\": -3"),
      replaced(kDocument, "\"size\": 0, ", ""),
      replaced(kDocument, "\"sha256\": \"aa\"", "\"sha256\": 7"),
      replaced(kDocument, "\"zsize\": 2}", "\"zsize\": 2, \"more\": {\"x\": [1}}"),
      replaced(kDocument, "{\"path\": \"data/a.pak\"", "[\"data/a.pak\", 3, \"bb\"], {\"path\": \"data/c.pak\""),
      replaced(kDocument, "[{\"path\": \"Contents", "{\"path\": \"Contents"),
      replaced(kDocument, "\"content\": [", "\"content\": 5, \"x\": ["),
      replaced(kDocument, "\"files\": [{\"path\": \"Contents/MacOS/Quorvander\", \"size\": 4, \"sha256\": \"aa\", \"mode\": 493}]",
               "\"other\": 1"),
      std::string(kDocument) + " {}",
  };
  int accepted = 0;
  for (const std::string& document : documents) {
    const auto full = manifest::parse_manifest_json(document);
    const auto header = manifest::parse_manifest_header(document);
    // Stops the test on disagreement, because the code below reads a value or an error from both
    // results.
    ASSERT_EQ(bool(full), bool(header)) << document;
    if (!full) {
      EXPECT_EQ(header.error(), full.error());
      continue;
    }
    ++accepted;
    // Clearing the lists in a copy leaves the other fields in the comparison, including the root
    // and size of the tree.
    manifest::Manifest without_lists = *full;
    without_lists.content.clear();
    without_lists.executable_tree.files.clear();
    EXPECT_EQ(*header, without_lists);
  }
  // The accepted rows are the base document, the one with a content entry written as an array, and
  // the one without files.
  EXPECT_EQ(accepted, 3) << "the table should hold both accepted and refused documents";
}

}  // namespace
