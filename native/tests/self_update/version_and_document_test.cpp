/*
 * Runs the launcher's update text handling over tables of inputs: version strings, update
 * documents, date stamps and endpoint URLs. The document tests follow the real order of use, in
 * which parse_update_document yields a document and select_download then picks a url and signature
 * from it by platform key. Failures come back as error text, and the tables match just a fragment
 * or the start of it, so the rest of the wording may change. In several tables an empty expected
 * string marks input that must be refused.
 */
#include <gtest/gtest.h>

#include "self_update/document.h"
#include "self_update/endpoint.h"
#include "self_update/semver.h"

namespace {

using self_update::SemVer;

// Parsing and writing are checked as a pair. Leading v characters are dropped, so vvv1.2.3 is
// written as 1.2.3, while pre-release and build parts come back unchanged.
TEST(SemVer, ParsesAndWritesTheNormalForm) {
  struct Case {
    std::string text;
    std::string written;  // empty: invalid
  };
  // A leading zero is refused in a numeric pre-release part as well as in the three main numbers.
  // The last entry has twenty nines, more than 64 bits can hold, and must be an error instead of
  // wrapping to some smaller number.
  const std::vector<Case> cases = {
      {"0.7.1", "0.7.1"},
      {"v0.7.2", "0.7.2"},
      {"vvv1.2.3", "1.2.3"},
      {"0.8.0-beta.1", "0.8.0-beta.1"},
      {"1.0.0-rc.1+build.5", "1.0.0-rc.1+build.5"},
      {"1.0.0+20130313144700", "1.0.0+20130313144700"},
      {"1.0", ""},
      {"1.0.0.0", ""},
      {"01.0.0", ""},
      {"1.0.0-01", ""},
      {"1.0.0-", ""},
      {"1.0.0-beta..1", ""},
      {"1.0.0+", ""},
      {"1.0.0-b@d", ""},
      {" 1.0.0", ""},
      {"V1.0.0", ""},
      {"", ""},
      {"99999999999999999999.0.0", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = SemVer::parse(c.text);
    if (c.written.empty()) {
      EXPECT_FALSE(v.has_value());
    } else {
      // Stops here on failure, because the next line dereferences v.
      ASSERT_TRUE(v.has_value()) << v.error();
      EXPECT_EQ(v->to_string(), c.written);
    }
  }
}

// The list puts 0.8.0-beta.2 below 0.8.0-beta.11 and 0.8.0 below 0.10.0, which plain text order
// would reverse. A pre-release such as 0.8.0-rc.1 sorts below its release 0.8.0.
TEST(SemVer, PrecedenceFollowsTheSemanticVersionRules) {
  // Each strictly below the next.
  const std::vector<std::string> ascending = {
      "0.7.0",        "0.7.1",       "0.7.2",      "0.8.0-alpha",      "0.8.0-alpha.1", "0.8.0-alpha.beta",
      "0.8.0-beta",   "0.8.0-beta.1", "0.8.0-beta.2", "0.8.0-beta.11", "0.8.0-rc.1",  "0.8.0",
      "0.10.0",       "1.0.0",        "2.0.0",       "10.0.0"};
  // Comparing neighbours is enough for a consistent order. Writing the bound as i + 1 < size
  // avoids subtracting from an unsigned size.
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    SCOPED_TRACE(ascending[i] + " < " + ascending[i + 1]);
    auto lo = SemVer::parse(ascending[i]).value();
    auto hi = SemVer::parse(ascending[i + 1]).value();
    EXPECT_LT(lo, hi);
    EXPECT_GT(hi, lo);
    EXPECT_NE(lo, hi);
  }
  // Build metadata has no say in equality, although to_string keeps it. The leading v leaves no
  // trace in the parsed value either.
  EXPECT_EQ(SemVer::parse("1.0.0+a").value(), SemVer::parse("1.0.0+b").value());
  EXPECT_EQ(SemVer::parse("v1.0.0").value(), SemVer::parse("1.0.0").value());
}

TEST(UpdateDocument, AcceptsBothFormsAndRejectsBrokenOnes) {
  struct Case {
    std::string body;
    bool valid;
    std::string error_part;  // for invalid documents
  };
  // An empty platforms object is a valid document; finding no download in it is left to
  // select_download. The accepted pub_date combines a leap day, second 60, a fraction and an
  // offset, and null counts as absent for notes and pub_date.
  const std::vector<Case> cases = {
      {R"({"version":"0.8.0","platforms":{"darwin-x86_64":{"url":"u","signature":"s"}}})", true, ""},
      {R"({"version":"0.8.0","url":"u","signature":"s","extra":[1,2]})", true, ""},
      {R"({"version":"0.8.0","notes":"n","pub_date":"2024-02-29T23:59:60.5+05:30","url":"u","signature":"s"})",
       true, ""},
      {R"({"version":"0.8.0","notes":null,"pub_date":null,"url":"u","signature":"s"})", true, ""},
      {R"({"version":"0.8.0","platforms":{}})", true, ""},
      {R"({"version":"0.8.0"})", false, "neither `platforms` nor both `url` and `signature`"},
      {R"({"version":"0.8.0","url":"u"})", false, "neither `platforms`"},
      {R"({"url":"u","signature":"s"})", false, "missing field `version`"},
      {R"({"version":8,"url":"u","signature":"s"})", false, "`version` is not a string"},
      {R"({"version":"eight","url":"u","signature":"s"})", false, "invalid semantic version"},
      {R"({"version":"0.8.0","pub_date":"2024-02-30T00:00:00Z","url":"u","signature":"s"})", false, "RFC 3339"},
      {R"({"version":"0.8.0","pub_date":"yesterday","url":"u","signature":"s"})", false, "RFC 3339"},
      {R"({"version":"0.8.0","notes":5,"url":"u","signature":"s"})", false, "`notes` is not a string"},
      {R"({"version":"0.8.0","platforms":[]})", false, "`platforms` is not an object"},
      {R"({"version":"0.8.0","platforms":{"darwin-x86_64":"u"}})", false, "platform `darwin-x86_64` is not an object"},
      {R"({"version":"0.8.0","platforms":{"darwin-x86_64":{"url":1}}})", false, "`url` is not a string"},
      {R"(["version"])", false, "not a JSON object"},
      {R"({"version":"0.8.0",)", false, "not JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto doc = self_update::parse_update_document(c.body);
    EXPECT_EQ(doc.has_value(), c.valid);
    // If a broken document was accepted, the check above has already failed, and testing doc again
    // keeps error() from being called on a value.
    if (!c.valid && !doc) {
      EXPECT_NE(doc.error().find(c.error_part), std::string::npos) << doc.error();
    }
  }
}

TEST(UpdateDocument, PicksTheFirstPlatformKeyWithBothValues) {
  // Order is preference: the longer key is tried first and the plain one is the fallback.
  const std::vector<std::string> keys = {"darwin-x86_64-app", "darwin-x86_64"};
  struct Case {
    std::string body;
    std::string url;  // empty: no download
  };
  // An entry without a signature is passed over, so the third case falls through to plain. The
  // top-level pair counts when platforms is null, but not when platforms is an object without a
  // usable key, as the last case shows.
  const std::vector<Case> cases = {
      {R"({"version":"1.0.0","platforms":{"darwin-x86_64":{"url":"plain","signature":"s"},
          "darwin-x86_64-app":{"url":"app","signature":"s"}}})", "app"},
      {R"({"version":"1.0.0","platforms":{"darwin-x86_64":{"url":"plain","signature":"s"}}})", "plain"},
      {R"({"version":"1.0.0","platforms":{"darwin-x86_64-app":{"url":"app"},
          "darwin-x86_64":{"url":"plain","signature":"s"}}})", "plain"},
      {R"({"version":"1.0.0","url":"top","signature":"s","platforms":null})", "top"},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"l","signature":"s"}}})", ""},
      {R"({"version":"1.0.0","platforms":{"darwin-x86_64-app":{"signature":"s"}},"url":"top","signature":"s"})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto doc = self_update::parse_update_document(c.body).value();
    auto download = self_update::select_download(doc, keys);
    if (c.url.empty()) {
      ASSERT_FALSE(download.has_value());
      EXPECT_NE(download.error().find("darwin-x86_64-app"), std::string::npos) << download.error();
      // The backticks matter: the plain key is a prefix of the longer one, so a bare search would
      // succeed on the longer name alone.
      EXPECT_NE(download.error().find("`darwin-x86_64`"), std::string::npos) << download.error();
    } else {
      ASSERT_TRUE(download.has_value()) << download.error();
      EXPECT_EQ(download->url, c.url);
      EXPECT_EQ(download->signature, "s");
    }
  }
}

TEST(Rfc3339, ChecksFormAndCalendar) {
  struct Case {
    std::string text;
    bool valid;
  };
  // 1900 divides by 100 but not by 400, so it has no 29 February, while 2000 has one. A fraction
  // needs at least one digit, and an offset needs its colon and an hour below 24.
  const std::vector<Case> cases = {
      {"2024-01-31T12:00:00Z", true},    {"2024-01-31t12:00:00z", true},     {"2024-01-31T12:00:00.123Z", true},
      {"2024-01-31T12:00:00-08:00", true}, {"2000-02-29T00:00:00Z", true},   {"1900-02-29T00:00:00Z", false},
      {"2024-13-01T00:00:00Z", false},   {"2024-01-31 12:00:00Z", false},    {"2024-01-31T24:00:00Z", false},
      {"2024-01-31T12:00:00", false},    {"2024-01-31T12:00:00.Z", false},   {"2024-01-31T12:00:00+0800", false},
      {"2024-01-31T12:00:00+24:00", false}, {"2024-1-31T12:00:00Z", false},  {"2024-01-31T12:00:00Zjunk", false},
  };
  for (const auto& c : cases) EXPECT_EQ(self_update::is_rfc3339(c.text), c.valid) << c.text;
}

TEST(Endpoint, FillsPlaceholdersInBothSpellings) {
  // This build's own words (launcher_config_test names them).
  const std::string target(self_update::kTarget), arch(self_update::kArch);
  EXPECT_EQ(self_update::fill_endpoint("https://h/launcher/{{target}}/{{arch}}/latest.json?v={{current_version}}",
                                              "0.7.1"),
            "https://h/launcher/" + target + "/" + arch + "/latest.json?v=0.7.1");
  // Percent-encoded braces are recognised with upper-case and lower-case hex digits alike.
  EXPECT_EQ(self_update::fill_endpoint("https://h/%7B%7Btarget%7D%7D/%7b%7barch%7d%7d/%7B%7Bcurrent_version%7D%7D",
                                              "0.7.1"),
            "https://h/" + target + "/" + arch + "/0.7.1");
  // A repeated placeholder is filled each time, and an unknown one stays in the URL as written.
  EXPECT_EQ(self_update::fill_endpoint("https://h/{{target}}{{target}}/{{other}}", "0.7.1"),
            "https://h/" + target + target + "/{{other}}");
}

TEST(Endpoint, OnlyHttpsUrlsWithAHostPass) {
  struct Case {
    std::string url;
    std::string error_start;  // empty: accepted
  };
  // The scheme is compared without regard to case. A well-formed URL with another scheme is
  // reported as insecure, whereas a missing scheme or host makes it invalid.
  const std::vector<Case> cases = {
      {"https://cdn.example.com/launcher/darwin/x86_64/latest.json", ""},
      {"HTTPS://cdn.example.com/x", ""},
      {"http://cdn.example.com/x", "insecure"},
      {"ftp://cdn.example.com/x", "insecure"},
      {"ws://cdn.example.com/x", "insecure"},
      {"cdn.example.com/x", "invalid"},
      {"https://", "invalid"},
      {"", "invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto ok = self_update::require_https_url(c.url);
    if (c.error_start.empty()) {
      EXPECT_TRUE(ok.has_value()) << ok.error();
    } else {
      ASSERT_FALSE(ok.has_value());
      EXPECT_TRUE(ok.error().starts_with(c.error_start)) << ok.error();
    }
  }
}

}  // namespace
