#include "update/manifest_fetch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "support/test_server.h"

namespace {

using namespace std::chrono_literals;
using testkit::Fault;
using testkit::TestServer;

constexpr const char* kManifest = "/rel/alpha/macos/manifest.json";
constexpr const char* kSig = "/rel/alpha/macos/manifest.json.sig";

struct Case {
  const char* name;
  std::optional<std::string> manifest_body;  // nullopt: not on the server
  std::optional<std::string> sig_body;
  Fault manifest_fault;
  Fault sig_fault;
  // Expected outcome: either the pair or the error text ({url} stands for the manifest URL).
  std::optional<std::string> manifest;
  std::optional<std::string> signature;
  std::string error;
};

std::string fill_url(std::string text, const std::string& url) {
  if (auto at = text.find("{url}"); at != std::string::npos) text.replace(at, 5, url);
  return text;
}

TEST(FetchManifestPair, CombinesBothOutcomes) {
  const std::string bytes("{\"schema_version\":1}\n\xff raw", 26);
  const Case cases[] = {
      {"both present: manifest bytes untouched, signature untrimmed", bytes, " c2ln\n", {}, {}, bytes, " c2ln\n", ""},
      {"signature 404", bytes, std::nullopt, {}, {},
       std::nullopt, std::nullopt,
       "the release manifest is unsigned or its signature is unreachable: HTTP status client error (404 Not Found)"},
      {"both failing: only the manifest's text", std::nullopt, std::nullopt, {}, {.status = 503},
       std::nullopt, std::nullopt,
       "cannot reach the release service ({url}): HTTP status client error (404 Not Found)"},
      {"manifest 500", bytes, "sig", {.status = 500}, {},
       std::nullopt, std::nullopt,
       "cannot reach the release service ({url}): HTTP status server error (500 Internal Server Error)"},
      {"signature not UTF-8", bytes, std::string("\xff\xfe" "abc", 5), {}, {},
       bytes, "\xEF\xBF\xBD\xEF\xBF\xBD" "abc", ""},
      {"empty manifest", "", "sig", {}, {}, "", "sig", ""},
      {"manifest redirected: no body, the status named", std::nullopt, "sig",
       {.status = 302, .status_body = "moved", .location = "http://127.0.0.1:1/elsewhere"}, {},
       std::nullopt, std::nullopt,
       "cannot reach the release service ({url}): the release service answered 302 Found (redirects are not "
       "followed)"},
      {"signature redirected", bytes, std::nullopt, {}, {.status = 301, .status_body = "c2ln"},
       std::nullopt, std::nullopt,
       "the release manifest is unsigned or its signature is unreachable: the release service answered 301 Moved "
       "Permanently (redirects are not followed)"},
      {"signature of exactly the cap", bytes, std::string(update::kMaxSignatureBytes, 's'), {}, {},
       bytes, std::string(update::kMaxSignatureBytes, 's'), ""},
      {"signature one byte past the cap", bytes, std::string(update::kMaxSignatureBytes + 1, 's'), {}, {},
       std::nullopt, std::nullopt, "the manifest signature is larger than its limit of 1024 bytes"},
      {"endless signature", bytes, std::nullopt, {}, {.endless = true},
       std::nullopt, std::nullopt, "the manifest signature is larger than its limit of 1024 bytes"},
      {"endless manifest", std::nullopt, "sig", {.endless = true}, {},
       std::nullopt, std::nullopt, "the release manifest is larger than its limit of 41943040 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    if (c.manifest_body) server.put(kManifest, *c.manifest_body);
    if (c.sig_body) server.put(kSig, *c.sig_body);
    server.set_fault(kManifest, c.manifest_fault);
    server.set_fault(kSig, c.sig_fault);
    const std::string url = server.url(kManifest);
    auto r = update::fetch_manifest_pair(http::http_client(15).value(), url);
    if (c.manifest) {
      ASSERT_TRUE(r.has_value()) << r.error();
      EXPECT_EQ(r->manifest, *c.manifest);
      EXPECT_EQ(r->signature, *c.signature);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), fill_url(c.error, url));
    }
    EXPECT_EQ(server.count(kManifest), 1u);
    EXPECT_EQ(server.count(kSig), 1u);
  }
}

TEST(FetchManifestPair, WaitsForTheSlowerRequest) {
  TestServer server;
  server.put(kSig, "sig");
  server.set_fault(kSig, {.head_delay = 1500ms});
  const auto start = std::chrono::steady_clock::now();
  auto r = update::fetch_manifest_pair(http::http_client(15).value(), server.url(kManifest));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("cannot reach the release service")) << r.error();
  // The manifest's 404 came at once; the answer still waited for the signature.
  EXPECT_GE(took, 1400ms);
}

TEST(FetchManifestPair, UnparsableUrlQuotesIt) {
  auto r = update::fetch_manifest_pair(http::http_client(15).value(), "http://exa mple.invalid:port/m.json");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("cannot reach the release service (http://exa mple.invalid:port/m.json): "))
      << r.error();
}

TEST(FetchManifestPair, BodyReadFailurePassesTheClientTextAlone) {
  TestServer server;
  server.put(kManifest, std::string(100000, 'm'));
  server.put(kSig, "sig");
  server.set_fault(kManifest, {.drop_at = 100});
  auto r = update::fetch_manifest_pair(http::http_client(15).value(), server.url(kManifest));
  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(r.error().empty());
  EXPECT_FALSE(r.error().starts_with("cannot reach")) << r.error();
}

}  // namespace
