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
      {"tab instead of a space", "bearer\tabcdefgh", "<redacted credential>"},
      {"several blanks", "Bearer \t  abcdefgh", "<redacted credential>"},
      {"a tab as the log writes it", "Bearer\\tabcdefgh", "<redacted credential>"},
      {"no blank at all", "bearerabcdefgh", "bearerabcdefgh"},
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

TEST(Redact, MasksUrlCredentialsHeadersCookiesAndSecretPairs) {
  struct Case {
    const char* why;
    std::string in, out;
  };
  const Case cases[] = {
      {"user and password in a URL", "http://deploy:Hunter2Pass@host/?sig=AbC%2Fd&x=1",
       "http://<redacted credential>@host/?sig=<redacted credential>&x=1"},
      {"a user alone in a URL", "fetching https://ghp_abc@cdn.example/a", "fetching https://<redacted credential>@cdn.example/a"},
      {"an @ in the path is no user", "GET https://cdn.example/a@b/c", "GET https://cdn.example/a@b/c"},
      {"a port is no user", "https://cdn.example:8443/x", "https://cdn.example:8443/x"},
      {"query keys of any letter case", "?token=t0k&Signature=s1g&KEY=k3y&Password=p&secret=s&auth=a&page=2",
       "?token=<redacted credential>&Signature=<redacted credential>&KEY=<redacted credential>"
       "&Password=<redacted credential>&secret=<redacted credential>&auth=<redacted credential>&page=2"},
      {"names ending in a secret word", "access_token=a X-Amz-Signature=b clientSecret=c api_key=d",
       "access_token=<redacted credential> X-Amz-Signature=<redacted credential> clientSecret=<redacted credential> "
       "api_key=<redacted credential>"},
      {"a pair outside a URL", "retrying with password=hunter2, then", "retrying with password=<redacted credential>, then"},
      {"an empty value", "password= next", "password= next"},
      {"a token inside the key", "a.eyJa.b.c.token=v", "a.<redacted token>.token=<redacted credential>"},
      {"a token as the value", "token=eyJa.b.c", "token=<redacted token>"},
      {"a name that only holds a word", "monkey=1 keyboard=2 sigma=3 passwords_file=x", "monkey=1 keyboard=2 sigma=3 passwords_file=x"},
      {"Basic authorization", "Authorization: Basic dXNlcjpwYXNz", "Authorization: <redacted credential>"},
      {"Bearer authorization with a short credential", "authorization:\tBearer abc", "authorization:\t<redacted credential>"},
      {"any scheme, in JSON", R"({"Authorization": "Digest abc123", "x": 1})", R"({"Authorization": "<redacted credential>", "x": 1})"},
      {"a proxy header", "Proxy-Authorization: Negotiate YII=", "Proxy-Authorization: <redacted credential>"},
      {"a word that only starts like the header", "authorizations: none", "authorizations: none"},
      {"a cookie list", "Cookie: sid=abc; theme=dark;flag end", "Cookie: <redacted credential> end"},
      {"set-cookie up to its list's end", "set-cookie: sid=abc; Path=/, next", "set-cookie: <redacted credential>, next"},
      {"a token in a cookie name goes with the list", "Cookie: x.eyJa.b.c=1", "Cookie: <redacted credential>"},
      {"a cookie pair", "cookie=abc", "cookie=<redacted credential>"},
      {"the word alone", "no cookie here", "no cookie here"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(report::redact(c.in), c.out) << c.why;
    EXPECT_EQ(report::redact(c.out), c.out) << c.why << " (masked twice)";
  }
}

TEST(Redact, TokenRightAfterACredentialEndingInASeparatorIsMaskedToo) {
  // The credential run stops at ',' so the boundary before the token is ','.
  EXPECT_EQ(report::redact("bearer abcdefgh,eyJa.b.c"), "<redacted credential>,<redacted token>");
}

}  // namespace
