/*
 * Checks which release key config::public_key() yields for a given QUOR_RELEASE_PUBKEY, and the
 * exact text when it refuses. The table follows a value through the stages of trimming, base64
 * decoding, the length check and the curve check, each with its own message. bytes_of() turns the
 * expected base64 into the array form for comparison. The second test ties the refusal text to the
 * source file that holds the built-in key.
 */
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "config/public_key.h"
#include "config/settings.h"
#include "support/base64.h"
#include "support/scoped_env.h"

namespace {

// Points checked independently: y = 3 lies on the curve, y = 2 does not; p + 3 and p + 2 are
// their non-canonical encodings (y >= p).
const std::string kOnCurve = "AwAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
const std::string kOnCurveNegative = "AwAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAIA=";  // sign bit set
const std::string kOffCurve = "AgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
const std::string kNonCanonicalOnCurve = "8P///////////////////////////////////////38=";
const std::string kNonCanonicalOffCurve = "7////////////////////////////////////////38=";
// A key made by `openssl genpkey -algorithm ed25519`, public half.
const std::string kGenerated = "6G0+HveR4ssO0a5l/BnhZNFXIdmjKng4ZXlTt6PpeEs=";

// Copies only when the decoded length matches, so the copy cannot run past the end of the
// fixed-size key.
config::PublicKey bytes_of(const std::string& base64) {
  auto decoded = support::base64_decode(base64);
  EXPECT_TRUE(decoded.has_value()) << base64;
  config::PublicKey key{};
  if (decoded && decoded->size() == key.size()) std::copy(decoded->begin(), decoded->end(), key.begin());
  return key;
}

TEST(PublicKey, AcceptsOrRefusesWithItsTexts) {
  struct Case {
    std::string name;
    std::optional<std::string> env;
    std::optional<std::string> key;  // the accepted key's base64
    std::string error;               // otherwise the exact refusal
  };
  const std::string builtin(config::settings::kReleasePublicKey);
  // Unset and non-UTF-8 values fall back to the built-in key, but a value that is set and blank is
  // refused. U+3000, the bytes E3 80 80, counts as a blank too. For the lengths, 44 base64
  // characters hold 33 bytes, less one for each '=': none gives 33, one the required 32, and two
  // 31. Cutting the text to 43 characters removes the padding, and symbol offsets count from 0.
  const Case cases[] = {
      {"unset", std::nullopt, builtin, ""},
      {"not utf-8", "\xFF\xFE", builtin, ""},
      {"empty", "", std::nullopt, config::refusal_text()},
      {"blanks", "  \t ", std::nullopt, config::refusal_text()},
      {"unicode blank", "\xE3\x80\x80", std::nullopt, config::refusal_text()},
      {"generated", kGenerated, kGenerated, ""},
      {"line feed after", kGenerated + "\n", kGenerated, ""},
      {"blanks around", "  " + kGenerated + "\xE3\x80\x80", kGenerated, ""},
      {"on curve", kOnCurve, kOnCurve, ""},
      {"sign bit", kOnCurveNegative, kOnCurveNegative, ""},
      {"non-canonical y", kNonCanonicalOnCurve, kNonCanonicalOnCurve, ""},
      {"43 characters", kGenerated.substr(0, 43), std::nullopt,
       "release public key is not valid base64: invalid padding"},
      {"bad symbol", "6G0+*veR4ssO0a5l/BnhZNFXIdmjKng4ZXlTt6PpeEs=", std::nullopt,
       "release public key is not valid base64: invalid symbol '*' at offset 4"},
      {"33 bytes", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", std::nullopt,
       "release public key must be 32 bytes, got 33"},
      {"31 bytes", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==", std::nullopt,
       "release public key must be 32 bytes, got 31"},
      {"off curve", kOffCurve, std::nullopt,
       "release public key is not a valid ed25519 key: the bytes do not decode to a point on the curve"},
      {"non-canonical off curve", kNonCanonicalOffCurve, std::nullopt,
       "release public key is not a valid ed25519 key: the bytes do not decode to a point on the curve"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::ScopedEnv env;
    env.set("QUOR_RELEASE_PUBKEY", c.env);
    auto key = config::public_key();
    if (c.key) {
      ASSERT_TRUE(key.has_value()) << key.error();
      // Accepted bytes come back as they were given: the non-canonical encoding is expected
      // unchanged, not reduced to its canonical form.
      EXPECT_EQ(*key, bytes_of(*c.key));
    } else {
      ASSERT_FALSE(key.has_value());
      EXPECT_EQ(key.error(), c.error);
    }
  }
}

TEST(PublicKey, RefusalTextKeepsItsPhrasesAndNamesTheFileHoldingTheBuiltInKey) {
  const std::string text = config::refusal_text();
  EXPECT_TRUE(text.starts_with(
      "No release signing key is configured, so updates cannot be verified and are refused. Generate one with:  "
      "openssl genpkey -algorithm ed25519 -out ~/.quorvander/manifest-signing.key  then bake its public key into "))
      << text;
  EXPECT_NE(text.find("signing key"), std::string::npos);
  EXPECT_NE(text.find("cannot be verified"), std::string::npos);
  const std::string path(config::settings::kReleaseKeySource);
  EXPECT_TRUE(text.ends_with(" " + path + ".")) << text;

  // Opens the file that the refusal text tells the user to edit, so moving the key without
  // updating kReleaseKeySource fails here.
  std::ifstream source(std::string(QUOR_SOURCE_ROOT) + "/" + path);
  ASSERT_TRUE(source) << path;
  std::stringstream content;
  content << source.rdbuf();
  // Searches with the quotes included, so the key has to stand there as one whole string literal
  // and not split or inside longer text.
  EXPECT_NE(content.str().find("\"" + std::string(config::settings::kReleasePublicKey) + "\""), std::string::npos)
      << path << " does not hold the built-in key";
}

}  // namespace
