/*
 * The tests check that safe_relative_path either returns a cleaned relative path or refuses it,
 * including the length limit.
 */
#include <gtest/gtest.h>

#include "manifest/manifest.h"

namespace {

TEST(SafeRelativePath, NormalisesOrRefuses) {
  // Empty and "." pieces are dropped, but a ".." piece is refused and not resolved, so even the
  // harmless-looking "a/../b" fails. Only a whole piece counts: "..a" and "..." are ordinary
  // names. The NUL rows pass an explicit length, since the literal would otherwise be cut at the
  // zero.
  const struct {
    std::string path;
    std::optional<std::string> result;
  } cases[] = {
      {"data/x.bin", "data/x.bin"},
      {"./data/x.bin", "data/x.bin"},
      {"data//x.bin/", "data/x.bin"},
      {"a/./b/.", "a/b"},
      {"x", "x"},
      {"..a/b..", "..a/b.."},
      {"...", "..."},
      {"a b/ü", "a b/ü"},
      {"", std::nullopt},
      {".", std::nullopt},
      {"./", std::nullopt},
      {"//", std::nullopt},
      {"/etc/x", std::nullopt},
      {"../x", std::nullopt},
      {"a/../b", std::nullopt},
      {"a/..", std::nullopt},
      {"a\\b", std::nullopt},
      {"..\\x", std::nullopt},
      {std::string("a\0b", 3), std::nullopt},
      {std::string("a/\0", 3), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(manifest::safe_relative_path(c.path), c.result) << c.path;
}

TEST(SafeRelativePath, LengthIsCountedInBytesOfTheTextAsWritten) {
  // 1000 + 1 + 23 = 1024 bytes, the longest text that is accepted.
  const std::string at_limit = std::string(1000, 'a') + "/" + std::string(23, 'b');
  ASSERT_EQ(at_limit.size(), 1024u);
  EXPECT_EQ(manifest::safe_relative_path(at_limit), at_limit);
  EXPECT_EQ(manifest::safe_relative_path(at_limit + "c"), std::nullopt);
  // Pieces that normalisation would drop still count towards the limit.
  EXPECT_EQ(manifest::safe_relative_path(std::string(1022, '/').insert(0, "./") + "a"), std::nullopt);
  // 2 + 1021 + 1 = 1024 bytes, so it passes and shrinks to a single letter.
  EXPECT_EQ(manifest::safe_relative_path(std::string(1021, '/').insert(0, "./") + "a"), "a");
  // 1024 characters, 1025 bytes.
  EXPECT_EQ(manifest::safe_relative_path(std::string(512, 'x') + std::string(256, 'y') + std::string(128, 'z') +
                                         "\xC3\xBC" + std::string(127, 'q')),
            std::nullopt);
}

}  // namespace
