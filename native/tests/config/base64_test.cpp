/*
 * Pins down strict base64 decoding, with the exact error text for each kind of bad input, and
 * checks that accepted text encodes back to itself.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/base64.h"

namespace {

TEST(Base64, DecodesOnlyTheCanonicalPaddedForm) {
  struct Case {
    std::string text;
    std::string bytes;  // when decoding succeeds
    std::string error;  // otherwise
  };
  // Unused bits in the last symbol must be zero. "Zg==" ends in g, value 32 or 100000, whose low
  // four bits are spare and clear; h is 33, or 100001, so "Zh==" is refused although it would give
  // the same byte.
  const Case cases[] = {
      {"", "", ""},
      {"Zg==", "f", ""},
      {"Zm8=", "fo", ""},
      {"Zm9v", "foo", ""},
      {"+/+/", "\xfb\xff\xbf", ""},
      {"Zg", "", "invalid padding"},
      {"Zm8", "", "invalid padding"},
      {"Zg=", "", "invalid padding"},
      {"Zm9v=", "", "invalid padding"},
      {"Zm9v====", "", "invalid padding"},
      {"Z", "", "invalid input length"},
      {"Zm9vZ===", "", "invalid input length"},
      {"Zh==", "", "invalid last symbol 'h' at offset 1"},
      {"Zm9=", "", "invalid last symbol '9' at offset 2"},
      {"Zm-v", "", "invalid symbol '-' at offset 2"},
      {"Zm9v\n", "", "invalid symbol 0x0a at offset 4"},
      {"Zg==Zg==", "", "invalid symbol 'Z' at offset 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto decoded = support::base64_decode(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(decoded.has_value()) << decoded.error();
      EXPECT_EQ(std::string(decoded->begin(), decoded->end()), c.bytes);
      EXPECT_EQ(support::base64_encode(*decoded), c.text);
    } else {
      ASSERT_FALSE(decoded.has_value());
      EXPECT_EQ(decoded.error(), c.error);
    }
  }
}

}  // namespace
