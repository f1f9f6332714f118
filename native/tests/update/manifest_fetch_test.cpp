/*
 * Runs fetch_manifest_pair against a local TestServer whose answers can be made to fail by path,
 * and checks the returned pair or the error text. The first test is a table that covers missing,
 * redirected, oversized and undecodable answers. The others cover timing, an unparsable URL, a
 * body cut short and a disk that refuses the body. Several of them also check that a failed fetch
 * leaves no body file behind.
 */
#include "update/manifest_fetch.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "support/scratch_dir.h"
#include "support/test_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testkit::Fault;
using testkit::TestServer;

// The tests pass only the manifest's URL to the fetch, so the signature's address has to come from
// it: the same path with ".sig" added.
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
  // Compared only when manifest is set, so a row gives both or neither. The error text is read in
  // the other case.
  std::optional<std::string> signature;
  std::string error;
};

// Fills in the first {url} only; 5 is the length of that placeholder. The table cannot hold the
// URL itself, because it comes from a server that is started for each row.
std::string fill_url(std::string text, const std::string& url) {
  if (auto at = text.find("{url}"); at != std::string::npos) text.replace(at, 5, url);
  return text;
}

TEST(FetchManifestPair, CombinesBothOutcomes) {
  // The length is 20 bytes of JSON, a newline, the byte 0xFF and " raw", 26 in all. 0xFF is not
  // valid UTF-8, so a fetch that decoded the manifest as text would change it and fail the first
  // row.
  const std::string bytes("{\"schema_version\":1}\n\xff raw", 26);
  // Three rules run through the rows. A manifest failure hides the signature's: with 404 and 503
  // together only the 404 is reported. The manifest stays raw, while each invalid byte of a
  // signature becomes U+FFFD, so FF FE gives EF BF BD twice. The signature cap is inclusive:
  // exactly kMaxSignatureBytes passes and one byte more is an error.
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
       std::nullopt, std::nullopt, "the release manifest is larger than its limit of 1073741824 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each row starts the request counts at zero and carries no fault over from
    // the row before.
    TestServer server;
    if (c.manifest_body) server.put(kManifest, *c.manifest_body);
    if (c.sig_body) server.put(kSig, *c.sig_body);
    // Set in every row. A row's {} is a default Fault, which leaves the answer to the bodies put
    // above: the body if there is one, else a 404.
    server.set_fault(kManifest, c.manifest_fault);
    server.set_fault(kSig, c.sig_fault);
    const std::string url = server.url(kManifest);
    testkit::ScratchDir dir;
    const fs::path body = dir / "body";
    auto r = update::fetch_manifest_pair(http::http_client(15).value(), url, body);
    if (c.manifest) {
      ASSERT_TRUE(r.has_value()) << r.error();
      EXPECT_EQ(r->manifest.bytes(), *c.manifest);
      EXPECT_EQ(testkit::read_file(body), *c.manifest);  // the map is of the body file
      EXPECT_EQ(r->signature, *c.signature);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), fill_url(c.error, url));
      EXPECT_FALSE(fs::exists(body));  // nothing of a failed fetch is left
    }
    // Holds for failing rows too: nothing is retried, and a failed manifest does not save the
    // signature's request.
    EXPECT_EQ(server.count(kManifest), 1u);
    EXPECT_EQ(server.count(kSig), 1u);
  }
}

TEST(FetchManifestPair, WaitsForTheSlowerRequest) {
  TestServer server;
  server.put(kSig, "sig");
  // The manifest is not on this server, so its request fails at once and only the signature's is
  // slow.
  server.set_fault(kSig, {.head_delay = 1500ms});
  const auto start = std::chrono::steady_clock::now();
  testkit::ScratchDir dir;
  auto r = update::fetch_manifest_pair(http::http_client(15).value(), server.url(kManifest), dir / "body");
  // The bound checked below is 100 ms shorter than the delay, so a small timing difference does
  // not fail the test.
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("cannot reach the release service")) << r.error();
  // The manifest's 404 came at once; the answer still waited for the signature.
  EXPECT_GE(took, 1400ms);
}

TEST(FetchManifestPair, UnparsableUrlQuotesIt) {
  // No server is started: the space in the host and the port that is not a number make the URL
  // invalid by themselves. The error must still quote it as it was passed.
  testkit::ScratchDir dir;
  auto r = update::fetch_manifest_pair(http::http_client(15).value(), "http://exa mple.invalid:port/m.json",
                                       dir / "body");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("cannot reach the release service (http://exa mple.invalid:port/m.json): "))
      << r.error();
}

TEST(FetchManifestPair, BodyReadFailurePassesTheClientTextAlone) {
  TestServer server;
  server.put(kManifest, std::string(100000, 'm'));
  server.put(kSig, "sig");
  // The answer starts well and breaks off at 100 of 100000 bytes. That is a failure to read, not
  // to reach the service, so the "cannot reach" prefix must be absent.
  server.set_fault(kManifest, {.drop_at = 100});
  testkit::ScratchDir dir;
  auto r = update::fetch_manifest_pair(http::http_client(15).value(), server.url(kManifest), dir / "body");
  ASSERT_FALSE(r.has_value());
  // The wording belongs to the HTTP client, so the test asks only for some text without the
  // prefix.
  EXPECT_FALSE(r.error().empty());
  EXPECT_FALSE(r.error().starts_with("cannot reach")) << r.error();
  EXPECT_FALSE(fs::exists(dir / "body"));
}

// The body goes to disk as it arrives, into a file (and folders) made with its first piece: a
// disk that refuses it ends the fetch with the system's text alone, and a fetch that fails
// before any body makes nothing.
TEST(FetchManifestPair, BodyFileFailures) {
  TestServer server;
  server.put(kManifest, std::string(100000, 'm'));
  server.put(kSig, "sig");
  testkit::ScratchDir dir;
  auto made = update::fetch_manifest_pair(http::http_client(15).value(), server.url(kManifest),
                                          dir / "absent" / "body");
  ASSERT_TRUE(made.has_value()) << made.error();
  EXPECT_EQ(made->manifest.bytes(), std::string(100000, 'm'));

  // A regular file where a folder is needed: nothing can be made beneath it, and the system
  // answers ENOTDIR, number 20.
  testkit::write_file(dir / "plain-file", "x");
  auto no_folder = update::fetch_manifest_pair(http::http_client(15).value(), server.url(kManifest),
                                               dir / "plain-file" / "body");
  ASSERT_FALSE(no_folder.has_value());
  EXPECT_EQ(no_folder.error(), "Not a directory (os error 20)");

  // Nothing is served at this path, so the fetch fails before the first piece of a body and must
  // not create the "never" folder.
  auto unreachable = update::fetch_manifest_pair(http::http_client(15).value(), server.url("/nothing-here"),
                                                 dir / "never" / "body");
  ASSERT_FALSE(unreachable.has_value());
  EXPECT_FALSE(fs::exists(dir / "never"));

  // A file size limit stands in for a full disk: the write past it fails with EFBIG.
  struct rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // A write past the limit also raises SIGXFSZ, whose default action ends the process. With the
  // signal ignored the write returns EFBIG instead.
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit goes down. An unprivileged process cannot raise a lowered hard limit
  // again, so the restore below would fail. At 50000 of 100000 bytes, part of the body is on disk
  // before the refusal.
  small.rlim_cur = 50000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto refused = update::fetch_manifest_pair(http::http_client(15).value(), server.url(kManifest), dir / "body");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);
  // Checked after the limit and the handler are back, because a failed ASSERT returns at once and
  // would leave both changed for later tests.
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "File too large (os error 27)");
  EXPECT_FALSE(fs::exists(dir / "body"));
}

}  // namespace
