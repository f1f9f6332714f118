#include <gtest/gtest.h>

#include "report/redact.h"

namespace {

TEST(Redact, MasksTokensAndCredentialsOnlyAtTheirBoundaries) {
  struct Case {
    const char* why;
    std::string in, out;
  };
  const Case cases[] = {
      {"plain text", "nothing to hide here", "nothing to hide here"},
      {"empty", "", ""},
      {"bearer at the start", "Bearer abcdefgh", "<redacted credential>"},
      {"any letter case, word included", "auth: bEaReR abc.def/gh+=~_-", "auth: <redacted credential>"},
      {"after a letter", "xbearer abcdefgh", "xbearer abcdefgh"},
      {"after a digit", "1bearer abcdefgh", "1bearer abcdefgh"},
      {"after a dash", "-bearer abcdefgh", "-bearer abcdefgh"},
      {"after an underscore", "_bearer abcdefgh", "_bearer abcdefgh"},
      {"seven credential characters", "bearer abcdefg", "bearer abcdefg"},
      {"eight credential characters", "bearer abcdefgh", "<redacted credential>"},
      {"tab instead of a space", "bearer\tabcdefgh", "bearer\tabcdefgh"},
      {"stops at a space", "bearer abcdefgh rest", "<redacted credential> rest"},
      {"stops at a comma", "bearer abcdefgh,rest", "<redacted credential>,rest"},
      {"stops at a quote", "\"bearer abcdefgh\"", "\"<redacted credential>\""},
      {"short credential, token inside it still masked", "Bearer eyJ.b.c", "Bearer <redacted token>"},
      {"a long credential holding a token", "Bearer eyJhbGci.eyJzdWIi.c2ln", "<redacted credential>"},
      {"token at the start", "eyJhbGci.eyJzdWIi.c2ln", "<redacted token>"},
      {"token after a non-token character", "id=eyJa.b.c end", "id=<redacted token> end"},
      {"token after a token character", "xeyJa.b.c", "xeyJa.b.c"},
      {"token with two runs", "eyJhbGci.eyJzdWIi", "eyJhbGci.eyJzdWIi"},
      {"token with an empty middle run", "eyJa..c", "eyJa..c"},
      {"token with an empty last run", "eyJa.b.", "eyJa.b."},
      {"fourth run kept", "eyJa.b.c.d", "<redacted token>.d"},
      {"prefix is case-sensitive", "EYJa.b.c", "EYJa.b.c"},
      {"non-ASCII character is a boundary", "\xC3\xA9" "eyJa.b.c", "\xC3\xA9<redacted token>"},
      {"two in one line", "eyJa.b.c and bearer 12345678", "<redacted token> and <redacted credential>"},
      {"credential run swallows what follows '='", "bearer abcdefg=bearer 12345678",
       "<redacted credential> 12345678"},
      {"scanning goes on after a token", "eyJa.b.c+bearer 12345678", "<redacted token>+<redacted credential>"},
      {"a new token right after a span ending in '.'", "bearer abcdefg.eyJa.b.c", "<redacted credential>"},
      {"too short to hold anything", "ey", "ey"},
  };
  for (const Case& c : cases) EXPECT_EQ(report::redact(c.in), c.out) << c.why;
}

TEST(Redact, TokenRightAfterACredentialEndingInASeparatorIsMaskedToo) {
  // The credential run stops at ',' so the boundary before the token is ','.
  EXPECT_EQ(report::redact("bearer abcdefgh,eyJa.b.c"), "<redacted credential>,<redacted token>");
}

}  // namespace
