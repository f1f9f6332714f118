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

TEST(Redact, MasksTheKeyShapesRealLogsHold) {
  struct Case {
    const char* why;
    std::string in, out;
  };
  const Case cases[] = {
      {"a quoted value keeps its quotes", R"(token="abc def" next)", R"(token="<redacted credential>" next)"},
      {"single quotes", "password='hunter 2'", "password='<redacted credential>'"},
      {"an escaped quote inside the value", R"(password="a\"b c" x)", R"(password="<redacted credential>" x)"},
      {"an unclosed quote masks to the end", R"(password="abc def)", R"(password="<redacted credential>)"},
      {"blanks around '='", "password = hunter2 then", "password = <redacted credential> then"},
      {"a blank before '=' only", "password =hunter2", "password =<redacted credential>"},
      {"tabs around '='", "secret\t=\tabc", "secret\t=\t<redacted credential>"},
      {"a comparison is no pair", "if token == expected", "if token == expected"},
      {"colon forms", "password: hunter2, secret:s3 apikey:k1 X-Api-Key: k2 x-auth-token: t1",
       "password: <redacted credential>, secret:<redacted credential> apikey:<redacted credential> "
       "X-Api-Key: <redacted credential> x-auth-token: <redacted credential>"},
      {"a token-named header holding a bearer credential", "X-Auth-Token: Bearer abcdefgh12",
       "X-Auth-Token: <redacted credential>"},
      {"JSON keys", R"({"token":"abc","password": "p w","sessionId": 42,"key":"k"})",
       R"({"token":"<redacted credential>","password": "<redacted credential>","sessionId": <redacted credential>,)"
       R"("key":"<redacted credential>"})"},
      {"a JSON number ends at the object's end", R"({"pass":1234})", R"({"pass":<redacted credential>})"},
      {"a dictionary as Python prints it", "{'password': 'hunter2', 'user': 'bob'}",
       "{'password': '<redacted credential>', 'user': 'bob'}"},
      {"JSON inside a JSON string", R"("{\"token\":\"abc\",\"n\":1}")",
       R"("{\"token\":\"<redacted credential>\",\"n\":1}")"},
      {"a token as a quoted JSON value", R"({"token": "eyJa.b.c"})", R"({"token": "<redacted credential>"})"},
      {"Digest: every parameter", R"(Authorization: Digest username="Mufasa", realm="x@y", nonce="dcd98b", )"
       R"(uri="/dir/index.html", qop=auth, nc=00000001, cnonce="0a4f113b", response="6629fae49393a053")",
       "Authorization: <redacted credential>"},
      {"Digest: what follows the parameters stays", R"(Authorization: Digest username="a b", response="c" sent)",
       "Authorization: <redacted credential> sent"},
      {"Digest in JSON", R"({"Authorization": "Digest username=\"bob\", response=\"abc\"", "x": 1})",
       R"({"Authorization": "<redacted credential>", "x": 1})"},
      {"a dictionary's authorization", "{'Authorization': 'Basic dXNlcjpwYXNz'}",
       "{'Authorization': '<redacted credential>'}"},
      {"a bearer list keeps what is no parameter", "Authorization: Bearer abc, next", "Authorization: <redacted credential>, next"},
      {"AWS signature parameters", "Authorization: AWS4-HMAC-SHA256 Credential=AKIA/x, Signature=fe5f80",
       "Authorization: <redacted credential>"},
      {"a URL-escaped separator", "cb?next=%2Fa%3Ftoken%3DAbC%2F1%26page%3D2",
       "cb?next=%2Fa%3Ftoken%3D<redacted credential>%26page%3D2"},
      {"a JSON-escaped separator", R"("https://h/?page\u003d2\u0026token\u003dAbC\u0026x\u003d1")",
       R"("https://h/?page\u003d2\u0026token\u003d<redacted credential>\u0026x\u003d1")"},
      {"an escaped token value", "sig%3DeyJa.b.c", "sig%3D<redacted token>"},
      {"the names of keys and sessions", "privateKey=MIIEv passphrase=open sessionid=8f3a pass=hunter2",
       "privateKey=<redacted credential> passphrase=<redacted credential> sessionid=<redacted credential> "
       "pass=<redacted credential>"},
      {"the same names before a colon", "private_key: a session-id: b passphrase: c",
       "private_key: <redacted credential> session-id: <redacted credential> passphrase: <redacted credential>"},
      {"long options", "login --password hunter2 --api-key 'a b' --token=t --port 8080",
       "login --password <redacted credential> --api-key '<redacted credential>' --token=<redacted credential> "
       "--port 8080"},
      {"ordinary text", "monkey=banana keyboard: qwerty tokenizer=fast passport=no compass: n -p 8080",
       "monkey=banana keyboard: qwerty tokenizer=fast passport=no compass: n -p 8080"},
      {"errors that name a key or a signature stay readable",
       "invalid public key: bad base64; invalid signature: no comment; render pass: shadows",
       "invalid public key: bad base64; invalid signature: no comment; render pass: shadows"},
      {"a parser's word for what it read", "Unexpected token: EndObject at app_lib::report",
       "Unexpected token: EndObject at app_lib::report"},
      {"a short option stays", "-p hunter2", "-p hunter2"},
      {"a header's value after a tab as the log writes it", R"(Authorization=\t:)", R"(Authorization=\t<redacted credential>)"},
      {"the same, quoted", R"(Authorization=\t"D)", R"(Authorization=\t"<redacted credential>)"},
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
