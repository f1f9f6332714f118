/*
 * Pins platform::lossy_utf8 and platform::os_error to exact output, byte for byte.
 */
#include <cerrno>

#include <gtest/gtest.h>

#include "platform/text.h"

TEST(LossyUtf8, ReplacesEachBadSequenceAndKeepsValidText) {
  struct Case {
    std::string in, out;
  };
  // Literals are split because a hex escape would swallow a following e or b; EF BF BD is U+FFFD,
  // expected once for the truncated sequence but twice for C0 AF.
  const Case cases[] = {
      {"plain", "plain"},
      {"stra\xC3\x9F" "e", "stra\xC3\x9F" "e"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},  // truncated three-byte sequence
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong encoding
  };
  for (const auto& c : cases) EXPECT_EQ(platform::lossy_utf8(c.in), c.out);
}

TEST(OsError, NamesTheCode) {
  // ENOENT is 2 on Linux, hence the number in parentheses.
  EXPECT_EQ(platform::os_error(ENOENT), "No such file or directory (os error 2)");
}
