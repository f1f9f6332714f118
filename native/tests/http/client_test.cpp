/*
 * Runs the HTTP client against a test server that holds prepared bodies and scripted faults, then
 * checks either the answer or the stage and text of the error. A failure before the response head
 * is expected at the Send stage, one while the body is read at the Body stage, and a status that
 * was refused at the Status stage. A plain fetch hands back any status as a value, so 302 and 404
 * count as answers unless the request or a helper says otherwise. Streaming takes the same path
 * but gives the head and the body to callbacks, which can end the transfer early.
 */
#include "http/client.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_server.h"

namespace {

using namespace std::chrono_literals;
using testkit::Fault;
using testkit::TestServer;
using http::HttpError;

// Moving the result first lets the client be moved out of it instead of copied. Options that
// make_client rejects surface here, at value(), before the test sends anything.
http::HttpClient client_with(http::ClientOptions o) { return std::move(http::make_client(o)).value(); }

// A client whose wait for data is short enough to test.
http::HttpClient short_read_client() { return client_with({.connect = 5s, .read = 1s}); }

// Byte i is (i * 31 + 7) mod 251, so the run starts 7, 38, 69. Since 251 is prime the pattern
// repeats only every 251 bytes, and a body that lost or gained a piece compares unequal unless the
// shift is a multiple of 251.
std::string bytes_of(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + 7) % 251);
  return s;
}

TEST(HttpClient, SendsUserAgentAndAnswersStatusAndBody) {
  TestServer server;
  server.put("/doc", "hello");
  server.set_fault("/moved", {.status = 302, .status_body = "see elsewhere"});
  server.set_fault("/gone", {.status = 404, .status_body = "nope"});
  auto client = http::http_client(15).value();

  struct Case {
    const char* path;
    long status;
    const char* body;
  } cases[] = {{"/doc", 200, "hello"}, {"/moved", 302, "see elsewhere"}, {"/gone", 404, "nope"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = client.fetch(http::Request::get(server.url(c.path)));
    // ASSERT leaves the test on an error result, so the reads through r below always have a value
    // behind them.
    ASSERT_TRUE(r.has_value()) << r.error().text;
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->body, c.body);
    // The test sets no such header itself, so the value has to come from the client.
    EXPECT_EQ(server.requests_to(c.path).back().header("User-Agent"), "QuorvanderLauncher/0.7.1");
  }
}

TEST(HttpClient, PostsBodyWithHeaders) {
  TestServer server;
  server.set_fault("/reports", {.status = 201, .status_body = R"({"ticketCode":"T-1"})"});
  auto client = http::http_client(30).value();
  std::string body("\x28\xb5\x2f\xfd\x00binary", 11);
  auto r = client.fetch(http::Request::post(server.url("/reports"), body).header("Content-Type", "application/json"));
  ASSERT_TRUE(r.has_value()) << r.error().text;
  EXPECT_EQ(r->status, 201);
  EXPECT_EQ(r->body, R"({"ticketCode":"T-1"})");
  const auto seen = server.requests_to("/reports");
  // One entry means the POST went out once; a silent resend would show up as a second report.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, body);
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
}

// Pins both edges of the error range: 399 and 600 pass, 400 and 599 fail. Codes below 500 are
// worded as client errors and the rest as server errors, and a code without a known reason phrase,
// such as 499, shows its number alone.
TEST(HttpClient, StatusErrorsNameTheStatus) {
  struct Case {
    long status;
    bool error;
    const char* text;
  } cases[] = {
      {200, false, ""},
      {304, false, ""},
      {399, false, ""},
      {400, true, "HTTP status client error (400 Bad Request)"},
      {404, true, "HTTP status client error (404 Not Found)"},
      {499, true, "HTTP status client error (499)"},
      {503, true, "HTTP status server error (503 Service Unavailable)"},
      {599, true, "HTTP status server error (599)"},
      {600, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    auto r = http::error_for_status(c.status);
    EXPECT_EQ(!r.has_value(), c.error);
    // The details are read only when an error exists; a row that wrongly passes or fails has
    // already been reported by the check above.
    if (!r) {
      EXPECT_EQ(r.error().text, c.text);
      EXPECT_EQ(r.error().stage, HttpError::Stage::Status);
      EXPECT_EQ(r.error().status, c.status);
    }
  }
}

// The refused range is 300 to 399, with 299 and 400 as the passing neighbours. The name given as
// second argument opens the message.
TEST(HttpClient, RedirectErrorsNameTheStatus) {
  struct Case {
    long status;
    const char* text;  // empty: passes
  } cases[] = {
      {200, ""},
      {299, ""},
      {300, "the release service answered 300 Multiple Choices (redirects are not followed)"},
      {302, "the release service answered 302 Found (redirects are not followed)"},
      {308, "the release service answered 308 Permanent Redirect (redirects are not followed)"},
      {399, "the release service answered 399 (redirects are not followed)"},
      {400, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    auto r = http::error_for_redirect(c.status, "the release service");
    EXPECT_EQ(r.has_value(), std::string_view(c.text).empty());
    if (!r) {
      EXPECT_EQ(r.error().text, c.text);
      EXPECT_EQ(r.error().stage, HttpError::Stage::Status);
      EXPECT_EQ(r.error().status, c.status);
    }
  }
}

// The cap is inclusive: with a limit of 100, a body of 100 bytes is answered and one of 101 is
// refused. The endless row can finish only if the client counts while reading and gives up once
// the limit is passed.
TEST(HttpClient, FetchRefusesRedirectsAndBodiesPastTheirCap) {
  TestServer server;
  server.put("/hundred", std::string(100, 'h'));
  server.put("/more", std::string(101, 'm'));
  // The location names a page that exists, so a client that followed it would succeed and be
  // caught by the body check and by the request count at the end.
  server.set_fault("/moved", {.status = 302, .status_body = "a body", .location = server.url("/hundred")});
  server.set_fault("/endless", {.endless = true});
  auto client = http::http_client(15).value();
  const auto capped = [&](const char* path) { return http::Request::get(server.url(path)).capped_at(100, "the doc"); };
  struct Case {
    const char* name;
    http::Request request;
    std::optional<HttpError::Stage> stage;  // nullopt: answered
    std::string text;                       // the error text, or the body
  } cases[] = {
      {"a body of exactly the cap", capped("/hundred"), std::nullopt, std::string(100, 'h')},
      {"one byte more, announced", capped("/more"), HttpError::Stage::Body, "the doc is larger than its limit of 100 bytes"},
      {"no end", capped("/endless"), HttpError::Stage::Body, "the doc is larger than its limit of 100 bytes"},
      {"a refused redirect", http::Request::get(server.url("/moved")).refusing_redirects("the CDN"),
       HttpError::Stage::Status, "the CDN answered 302 Found (redirects are not followed)"},
      {"a redirect taken as it is, never followed", http::Request::get(server.url("/moved")), std::nullopt, "a body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = client.fetch(c.request);
    // An unset stage means an answer is expected. The message prints whichever side r holds, since
    // reading the other one would be invalid.
    ASSERT_EQ(r.has_value(), !c.stage) << (r ? r->body : r.error().text);
    if (r) {
      EXPECT_EQ(r->body, c.text);
    } else {
      // Dereferencing the stage is valid here because the assertion above ties a failed result to
      // a set stage.
      EXPECT_EQ(r.error().stage, *c.stage);
      EXPECT_EQ(r.error().text, c.text);
    }
  }
  // Only the first row asks for this page. Following either of the two redirects would raise the
  // count above 1.
  EXPECT_EQ(server.count("/hundred"), 1u);
}

// Unparsable addresses, a refused connection and unsupported schemes share the Send stage, because
// none of them gets as far as a response head. The wording is left open; it just must not be
// empty.
TEST(HttpClient, FailuresBeforeTheHeadAreSendErrors) {
  TestServer server;
  server.put("/doc", "hello");
  auto client = http::http_client(15).value();
  struct Case {
    std::string url;
  } cases[] = {
      {"not a url"},
      {"http://"},
      {"http://127.0.0.1:1/doc"},  // nothing listens on port 1
      // Only http and https: no environment or redirect turns the client into a file reader.
      {"file:///etc/hostname"},
      {"ftp://127.0.0.1/doc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto r = client.fetch(http::Request::get(c.url));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().stage, HttpError::Stage::Send);
    EXPECT_FALSE(r.error().text.empty());
  }
}

TEST(HttpClient, DroppedConnectionMidBodyIsABodyError) {
  TestServer server;
  server.put("/blob", bytes_of(200000));
  // The head and 1000 of the 200000 bytes get through before the drop, which places the failure in
  // the body stage.
  server.set_fault("/blob", {.drop_at = 1000});
  auto r = http::download_client().value().fetch(http::Request::get(server.url("/blob")));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().stage, HttpError::Stage::Body);
}

TEST(HttpClient, TotalTimeOutEndsASlowExchange) {
  TestServer server;
  server.put("/slow", "late");
  // The head is held back for 3 s while the client allows 1 s for the whole exchange, so time runs
  // out with no head received and the stage is Send.
  server.set_fault("/slow", {.head_delay = 3s});
  auto r = http::http_client(1).value().fetch(http::Request::get(server.url("/slow")));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().stage, HttpError::Stage::Send);
  EXPECT_NE(r.error().text.find("timed out"), std::string::npos) << r.error().text;
}

TEST(HttpClient, ReadTimeOutBoundsEachWaitNotTheTransfer) {
  const std::string body = bytes_of(4000);
  struct Case {
    const char* name;
    Fault fault;
    bool ok;
    // Compared only for rows that fail; the value in the steady row is never read.
    HttpError::Stage stage;
  } cases[] = {
      {"silent before the head", {.head_delay = 3s}, false, HttpError::Stage::Send},
      {"silent mid-body", {.stall_at = 1000, .body_stall = 3s}, false, HttpError::Stage::Body},
      // 10 pieces 400 ms apart: 4 s in all, longer than the read limit, but never a 1 s gap.
      {"steady trickle", {.trickle_bytes = 400, .trickle_every = 400ms}, true, HttpError::Stage::Body},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each row means that it starts with no fault but its own.
    TestServer server;
    server.put("/blob", body);
    server.set_fault("/blob", c.fault);
    auto r = short_read_client().fetch(http::Request::get(server.url("/blob")));
    ASSERT_EQ(r.has_value(), c.ok) << (r ? "" : r.error().text);
    if (r) {
      EXPECT_EQ(r->body, body);
    } else {
      EXPECT_EQ(r.error().stage, c.stage);
      // The text is the same before the head and in mid-body, and its 1 s is the read limit set in
      // short_read_client.
      EXPECT_EQ(r.error().text, "operation timed out: no data received for 1 s");
    }
  }
}

TEST(HttpClient, FetchAllKeepsRequestsInFlightTogether) {
  TestServer server;
  server.put("/a", "first");
  server.put("/b", "second");
  // Holding each head for 500 ms keeps the requests open long enough to overlap. Sent one after
  // another, they would never bring max_concurrent to 3.
  server.set_fault("*", {.head_delay = 500ms});
  auto client = http::http_client(15).value();
  const http::Request requests[] = {http::Request::get(server.url("/a")), http::Request::get(server.url("/b")),
                                      http::Request::get(server.url("/missing"))};
  auto results = client.fetch_all(requests);
  // Results line up with the requests by index, and the missing page is a 404 answer in its own
  // slot that does not disturb the others.
  ASSERT_EQ(results.size(), 3u);
  ASSERT_TRUE(results[0].has_value());
  ASSERT_TRUE(results[1].has_value());
  ASSERT_TRUE(results[2].has_value());
  EXPECT_EQ(results[0]->body, "first");
  EXPECT_EQ(results[1]->body, "second");
  EXPECT_EQ(results[2]->status, 404);
  EXPECT_EQ(server.max_concurrent(), 3u);
}

TEST(HttpClient, StreamDeliversPiecesAndStopsWhenAsked) {
  TestServer server;
  // At 3 MiB the body arrives in several pieces, which the stop at the second piece below depends
  // on.
  const std::string body = bytes_of(3 * 1024 * 1024);
  server.put("/blob", body);
  auto client = http::download_client().value();

  std::string got;
  long head_status = 0;
  auto whole = client.stream(
      http::Request::get(server.url("/blob")).header("Range", "bytes=100-"),
      [&](const http::ResponseHead& head) {
        head_status = head.status;
        return true;
      },
      [&](std::string_view piece) {
        got.append(piece);
        return true;
      });
  ASSERT_TRUE(whole.has_value()) << whole.error().text;
  EXPECT_EQ(head_status, 206);
  EXPECT_EQ(whole->status, 206);
  EXPECT_FALSE(whole->stopped);
  // The range starts at offset 100, so 3145728 - 100 = 3145628 bytes must arrive, in order.
  EXPECT_EQ(got, body.substr(100));
  EXPECT_EQ(server.requests_to("/blob").back().header("Range"), "bytes=100-");

  std::size_t pieces = 0;
  // The counter is 1 after the first piece, which continues, and 2 after the second, which stops.
  // Stopping on request is a success with the stopped flag set, not an error.
  auto stopped = client.stream(
      http::Request::get(server.url("/blob")), [](const http::ResponseHead&) { return true; },
      [&](std::string_view) { return ++pieces < 2; });
  ASSERT_TRUE(stopped.has_value());
  EXPECT_TRUE(stopped->stopped);
  EXPECT_EQ(pieces, 2u);

  // The body callback assigns and returns true in one expression, so a single call would leave a
  // trace here. Refusing at the head must end the transfer before that.
  bool body_seen = false;
  auto refused = client.stream(
      http::Request::get(server.url("/blob")), [](const http::ResponseHead&) { return false; },
      [&](std::string_view) { return body_seen = true; });
  ASSERT_TRUE(refused.has_value());
  EXPECT_TRUE(refused->stopped);
  EXPECT_EQ(refused->status, 200);
  EXPECT_FALSE(body_seen);
}

}  // namespace
