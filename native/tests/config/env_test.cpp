/*
 * Checks how environment variables become settings: the release channel and its label, the
 * download addresses and the service API base. Values pass through one fallback rule first, under
 * which unset, blank or non-UTF-8 text counts as missing, and only then are they joined into
 * addresses or turned into a label. Each table row sets its variables in its own scope, so rows do
 * not affect one another. The tests only build strings and contact no server.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "config/env.h"
#include "config/release_config.h"
#include "config/settings.h"
#include "support/scoped_env.h"

namespace {

const char* const kIdeographicSpace = "\xE3\x80\x80";  // U+3000, White_Space but not ASCII

TEST(EnvOr, FallsBackOnlyForUnsetInvalidOrBlankValues) {
  struct Case {
    std::optional<std::string> value;
    std::string expected;
  };
  // Blank is judged by Unicode White_Space, not just ASCII, so two ideographic spaces fall back
  // while a zero-width space counts as content. A value that is kept is returned untouched: " beta
  // " keeps its spaces.
  const Case cases[] = {
      {std::nullopt, "fallback"},
      {"", "fallback"},
      {"   ", "fallback"},
      {"\t\n\r\v\f", "fallback"},
      {std::string(kIdeographicSpace) + kIdeographicSpace, "fallback"},
      {"\xC2\xA0\xE2\x80\xA8", "fallback"},  // no-break space, line separator
      {"beta\xFF", "fallback"},               // not UTF-8
      {"\xED\xA0\x80", "fallback"},           // an encoded surrogate is not UTF-8 either
      {" beta ", " beta "},
      {std::string(kIdeographicSpace) + "x", std::string(kIdeographicSpace) + "x"},
      {"\xE2\x80\x8B", "\xE2\x80\x8B"},  // zero-width space is not White_Space
      {"beta", "beta"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    testkit::ScopedEnv env;
    env.set("QUOR_TEST_VALUE", c.value);
    EXPECT_EQ(config::env_or("QUOR_TEST_VALUE", "fallback"), c.expected);
  }
}

TEST(ReleaseConfig, FromEnvAndManifestUrl) {
  struct Case {
    std::optional<std::string> base, channel;
    std::string manifest_url;
  };
  const std::string builtin(config::settings::kReleaseBase);
  const Case cases[] = {
      {std::nullopt, std::nullopt, builtin + "/rel/alpha/macos/manifest.json"},
      {"  ", "   ", builtin + "/rel/alpha/macos/manifest.json"},
      {"https://cdn.test", " beta ", "https://cdn.test/rel/ beta /macos/manifest.json"},
      {"https://cdn.test///", "beta", "https://cdn.test/rel/beta/macos/manifest.json"},
      {"///", "beta", "/rel/beta/macos/manifest.json"},
      {"https://cdn.test/ ", "beta", "https://cdn.test/ /rel/beta/macos/manifest.json"},
      {"https://cdn.test/a%20b/", "b/c", "https://cdn.test/a%20b/rel/b/c/macos/manifest.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manifest_url);
    testkit::ScopedEnv env;
    env.set("QUOR_RELEASE_BASE", c.base);
    env.set("QUOR_RELEASE_CHANNEL", c.channel);
    config::ReleaseConfig release = config::ReleaseConfig::from_env();
    EXPECT_EQ(release.platform, "macos");
    EXPECT_EQ(release.manifest_url(), c.manifest_url);
  }
}

TEST(ReleaseConfig, NotesAndBlobUrlsShareTheTrailingSlashRule) {
  config::ReleaseConfig release{"https://cdn.test//", "beta", "macos"};
  EXPECT_EQ(release.notes_url(), "https://cdn.test/rel/beta/macos/notes.json");
  // Blobs are grouped in folders named by the first two characters of their hash, here "ab". The
  // flag only appends ".zst"; the folder and name stay the same.
  EXPECT_EQ(release.blob_url("ab12cd", false), "https://cdn.test/blobs/ab/ab12cd");
  EXPECT_EQ(release.blob_url("ab12cd", true), "https://cdn.test/blobs/ab/ab12cd.zst");
}

TEST(JoinUrl, StripsEveryTrailingSlashAndNothingElse) {
  struct Case {
    std::string base, path, url;
  };
  // Exactly one slash ends up between the two parts, whether the path brings its own or not. An
  // empty base therefore gives "/version".
  const Case cases[] = {
      {"https://api.test", "version", "https://api.test/version"},
      {"https://api.test/", "version", "https://api.test/version"},
      {"https://api.test////", "/support/launcher-reports", "https://api.test/support/launcher-reports"},
      {"https://api.test/v1/ ", "version", "https://api.test/v1/ /version"},
      {" https://api.test", "version", " https://api.test/version"},
      {"/", "version", "/version"},
      {"", "version", "/version"},
  };
  for (const auto& c : cases) EXPECT_EQ(config::join_url(c.base, c.path), c.url) << c.base;
}

TEST(AuthBase, ComesFromTheEnvironmentOrTheBuiltInHttpsBase) {
  testkit::ScopedEnv env;
  env.set("QUOR_AUTH_BASE", std::nullopt);
  EXPECT_EQ(config::auth_base(), config::settings::kServiceApiBase);
  EXPECT_TRUE(config::auth_base().starts_with("https://"));
  // A lone tab is blank, so it has to act just like the unset variable above.
  env.set("QUOR_AUTH_BASE", "\t");
  EXPECT_EQ(config::auth_base(), config::settings::kServiceApiBase);
  env.set("QUOR_AUTH_BASE", "http://127.0.0.1:9/");
  // The trailing slash in the variable is removed when the address is joined, so the result has no
  // double slash.
  EXPECT_EQ(config::join_url(config::auth_base(), "version"), "http://127.0.0.1:9/version");
}

TEST(ChannelLabel, LabelTrimmedElseUpperCasedChannelElseNone) {
  struct Case {
    std::optional<std::string> channel, label;
    std::optional<std::string> expected;
  };
  // Only the exact name "alpha" is without a label; "Alpha" is another channel and shows as
  // "ALPHA". Capitals follow full Unicode rules, so one letter can become two, as in "STRASSE".
  // The channel keeps its outer spaces, whereas a label is trimmed, and a blank one gives way to
  // the channel.
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt},
      {"alpha", std::nullopt, std::nullopt},
      {"Alpha", std::nullopt, "ALPHA"},
      {"beta", std::nullopt, "BETA"},
      {"stra\xC3\x9F" "e", std::nullopt, "STRASSE"},
      {"\xC3\xA9t\xC3\xA9", std::nullopt, "\xC3\x89T\xC3\x89"},  // été -> ÉTÉ
      {" beta ", std::nullopt, " BETA "},
      {"alpha", "", std::nullopt},
      {"alpha", "   ", std::nullopt},
      {"beta", std::string(kIdeographicSpace), "BETA"},
      {"beta", "\xFF", "BETA"},  // a label that is not UTF-8 counts as unset
      {"alpha", "  Closed Test ", "Closed Test"},
      {"beta", "  Closed Test ", "Closed Test"},
      {"beta", std::string(kIdeographicSpace) + "closed" + kIdeographicSpace, "closed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channel.value_or("<unset>") + " / " + c.label.value_or("<unset>"));
    testkit::ScopedEnv env;
    env.set("QUOR_RELEASE_CHANNEL", c.channel);
    env.set("QUOR_CHANNEL_LABEL", c.label);
    EXPECT_EQ(config::ReleaseConfig::from_env().channel_label(), c.expected);
  }
}

// These built-in values apply when no variable overrides them, so this guards the defaults against
// a plain http address.
TEST(Settings, BuiltInBasesAreHttps) {
  for (std::string_view url :
       {config::settings::kReleaseBase, config::settings::kServiceApiBase, config::settings::kWikiOrigin})
    EXPECT_TRUE(url.starts_with("https://")) << url;
}

}  // namespace
