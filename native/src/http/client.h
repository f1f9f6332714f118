#pragma once
// HTTP clients of the release engine and the support services, on libcurl.
//
// Each operation builds its own client and drops it when it ends. A client may carry several
// requests at once (fetch_all) and reuses its connections between the requests of its operation.
// Only http and https URLs are accepted, whatever the environment says; TLS is always verified.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.h"

namespace http {

struct HttpError {
  // Where the exchange failed: before the response head was complete, on a status of 400 to
  // 599, or while the body was read.
  enum class Stage { Send, Status, Body };
  Stage stage;
  std::string text;
  long status = 0;  // the status for Stage::Status
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // fetch/fetch_all only: a status of 400 to 599 ends the exchange at the head with a
  // Stage::Status error instead of reading the body.
  bool fail_on_status = false;
  // fetch/fetch_all only: a 3xx answer is no body; it ends the exchange at the head with a
  // Stage::Status error naming the status and this service.
  std::optional<std::string> redirects_refused_from;
  // fetch/fetch_all only: the most body bytes kept in memory. A longer body (announced or
  // received) ends the exchange with a Stage::Body error naming the cap and `cap_names`.
  std::optional<std::size_t> body_cap;
  std::string cap_names;
  // fetch/fetch_all only: the body goes to this sink piece by piece instead of into memory (the
  // response's body stays empty; the cap counts what the sink was given). An error text it
  // answers ends the exchange with a Stage::Body error carrying that text.
  std::function<std::optional<std::string>(std::string_view piece)> body_sink;

  static Request get(std::string url);
  static Request post(std::string url, std::string body);
  Request& header(std::string name, std::string value);
  Request& failing_on_status();
  Request& refusing_redirects(std::string service);
  Request& capped_at(std::size_t bytes, std::string what);
  Request& sinking_into(std::function<std::optional<std::string>(std::string_view piece)> sink);
};

struct Response {
  long status = 0;
  std::string body;
};

// The standard reason phrase of a status ("Not Found"), or empty when it has none.
std::string_view reason_phrase(long status);

// A status of 400 to 599 as an HttpError whose text names it; any other status passes.
support::Result<void, HttpError> error_for_status(long status);

// A status of 300 to 399 as a Stage::Status error: "{service} answered 302 Found (redirects
// are not followed)"; any other status passes.
support::Result<void, HttpError> error_for_redirect(long status, std::string_view service);

// The Stage::Body error of a body past its cap: "{what} is larger than its limit of {cap} bytes".
HttpError body_too_large(std::string_view what, std::size_t cap);

struct ClientOptions {
  std::optional<std::chrono::milliseconds> total;
  std::optional<std::chrono::milliseconds> connect;
  // Longest wait for the next byte from the server (head and every body piece).
  std::optional<std::chrono::milliseconds> read;
};

// What a caller of stream() learns from the response head.
struct ResponseHead {
  long status = 0;
  std::optional<std::string> content_range;  // the Content-Range header's value, when sent
};

class HttpClient {
 public:
  // Called once the response head is complete; answering false stops before the body.
  using HeadFn = std::function<bool(const ResponseHead& head)>;
  // Called for every body piece as it arrives; answering false stops the transfer.
  using PieceFn = std::function<bool(std::string_view piece)>;

  struct Streamed {
    long status = 0;
    bool stopped = false;  // a callback answered false
  };

  ~HttpClient();
  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;

  // The whole exchange; any status is a success here (see error_for_status).
  support::Result<Response, HttpError> fetch(const Request& request) const;

  // Every request in flight at the same time; answers when all have ended, in request order.
  std::vector<support::Result<Response, HttpError>> fetch_all(std::span<const Request> requests) const;

  // The body piece by piece; nothing of it is kept.
  support::Result<Streamed, HttpError> stream(const Request& request, HeadFn on_head, PieceFn on_piece) const;

  const ClientOptions& options() const;

 private:
  friend support::Result<HttpClient> make_client(ClientOptions options);
  explicit HttpClient(ClientOptions options);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A client with the given waits (the builders below fix the real figures; tests shorten them).
support::Result<HttpClient> make_client(ClientOptions options);

// A general client with one total time-out.
support::Result<HttpClient> http_client(std::uint64_t seconds);

// The blob client: connect within 15 s, then never more than 60 s without a byte; no total.
support::Result<HttpClient> download_client();

}  // namespace http
