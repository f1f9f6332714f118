/*
 * Carries out HTTP exchanges on libcurl, one or several at a time, on the thread that calls. A
 * Transfer holds one exchange, and Impl::run puts its easy handle on the client's multi handle and
 * drives it until it ends. On the way curl calls back into the Transfer: header lines lead to
 * finish_head, body bytes to on_write, and on_progress watches for silence. fetch and fetch_all
 * collect bodies under the request's own rules, while stream hands head and pieces to the caller's
 * functions. Afterwards outcome turns the flags the callbacks left behind into a result or an
 * HttpError.
 */
#include "http/client.h"

#include <curl/curl.h>

#include <climits>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "lib/version.h"

namespace http {

namespace {

using Clock = std::chrono::steady_clock;

// Large pieces keep the per-piece cost (cancel test, write, digest update) small on fast links.
constexpr long kReceiveBuffer = 512 * 1024;

// The function-local static runs curl's global set-up once, even when threads race here, and keeps
// the answer, so a failure is final for the process.
bool global_init() {
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

// Whole seconds read as seconds, anything else as milliseconds: 60000 ms gives "60 s", 1500 ms
// gives "1500 ms".
std::string duration_text(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return fmt::format("{} s", d.count() / 1000);
  return fmt::format("{} ms", d.count());
}

// State of one exchange, in one of two modes: with collect set the request's rules decide and the
// body is kept or sunk; otherwise on_head and on_piece decide. It borrows request and options,
// which must outlive the run.
struct Transfer {
  const Request* request = nullptr;
  const ClientOptions* options = nullptr;
  HttpClient::HeadFn on_head;
  HttpClient::PieceFn on_piece;
  bool collect = false;
  std::string body;
  std::size_t sunk = 0;  // body bytes handed to the request's sink
  std::optional<HttpError> refusal;  // why fetch stopped the exchange early

  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {};
  bool head_done = false;
  // Set when a callback of ours ended the exchange on purpose; outcome then ignores curl's own
  // error code.
  bool stopped = false;
  // Set by on_progress alone, so that outcome can word the time-out itself.
  bool stalled = false;
  long status = 0;
  CURLcode result = CURLE_OK;
  bool finished = false;  // curl reported the transfer's end
  Clock::time_point last_data = Clock::now();
  curl_off_t last_up = 0;

  Transfer() = default;
  // curl keeps the address of this object and of errbuf, so a Transfer must stay where it was
  // built.
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    // The easy handle goes first because it still refers to the header list, which curl does not
    // copy.
    if (easy) curl_easy_cleanup(easy);
    if (headers) curl_slist_free_all(headers);
  }

  // Runs when the head is complete and decides whether the body may follow. In collect mode a stop
  // comes with a refusal, which fetch_all relies on when it reads the error.
  void finish_head() {
    head_done = true;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (collect) {
      refusal = refused_head();
      if (refusal) stopped = true;
      return;
    }
    if (on_head && !on_head(ResponseHead{status, header_value("Content-Range")})) stopped = true;
  }

  std::optional<std::string> header_value(const char* name) const {
    curl_header* h = nullptr;
    // Index 0 is the first header of that name, and -1 selects the last request made on the
    // handle. The value is copied out because curl owns the memory behind h.
    if (curl_easy_header(easy, name, 0, CURLH_HEADER, -1, &h) != CURLHE_OK || !h || !h->value) return std::nullopt;
    return std::string(h->value);
  }

  // fetch's rules for the head: failing statuses, redirects, and a body announced past its cap.
  std::optional<HttpError> refused_head() {
    const Request& r = *request;
    // The status rules come before the size rule, so a 404 with an oversized body is reported as a
    // 404.
    if (r.fail_on_status)
      if (auto ok = error_for_status(status); !ok) return std::move(ok).error();
    if (r.redirects_refused_from)
      if (auto ok = error_for_redirect(status, *r.redirects_refused_from); !ok) return std::move(ok).error();
    if (r.body_cap) {
      // Stays negative when the server announces no length; such a body passes here and is held to
      // the cap in on_write as it arrives.
      curl_off_t announced = -1;
      curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
      if (announced > 0 && static_cast<std::uint64_t>(announced) > *r.body_cap)
        return body_too_large(r.cap_names, *r.body_cap);
      // The whole capped buffer up front: untouched pages cost nothing, and the body never
      // sits in two buffers at once while it grows.
      if (!r.body_sink) body.reserve(announced > 0 ? static_cast<std::size_t>(announced) : *r.body_cap);
    }
    return std::nullopt;
  }

  // curl hands over one header line per call, line end included, so a bare line end marks the end
  // of a head. Returning a count other than n makes curl abort the transfer.
  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->last_data = Clock::now();
    const std::string_view line(data, n);
    if (line == "\r\n" || line == "\n") {
      long code = 0;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
      // An interim 1xx head is followed by the real one.
      if (code >= 200 || code == 0) {
        t->finish_head();
        if (t->stopped) return 0;
      }
    }
    return n;
  }

  static size_t on_write(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->last_data = Clock::now();
    // Body bytes that come before a head was accepted still pass its checks first, so no piece
    // gets ahead of a refusal.
    if (!t->head_done) {
      t->finish_head();
      if (t->stopped) return 0;
    }
    if (t->collect) {
      const auto& sink = t->request->body_sink;
      // What is already taken never exceeds the cap, so the subtraction cannot wrap. With a cap of
      // 100 and 90 bytes taken, a piece of 10 passes and one of 11 is refused whole.
      if (const auto& cap = t->request->body_cap; cap && n > *cap - (sink ? t->sunk : t->body.size())) {
        t->refusal = body_too_large(t->request->cap_names, *cap);
        t->stopped = true;
        return 0;
      }
      if (!sink) {
        t->body.append(data, n);
      } else if (auto failed = sink(std::string_view(data, n))) {
        // The sink answers a text only on failure, and that text becomes the error unchanged.
        t->refusal = HttpError{HttpError::Stage::Body, std::move(*failed)};
        t->stopped = true;
        return 0;
      } else {
        t->sunk += n;
      }
    }
    if (t->on_piece && !t->on_piece(std::string_view(data, n))) {
      t->stopped = true;
      return 0;
    }
    return n;
  }

  // curl's low-speed limit is a moving average that would abort a slow but steady trickle;
  // this bounds each single wait for data instead.
  static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
    auto* t = static_cast<Transfer*>(user);
    const auto now = Clock::now();
    // Zero until curl is ready to send the request, which is how connecting is told apart from
    // waiting.
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(t->easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    if (pretransfer == 0 || ulnow != t->last_up) {
      // Still connecting (bounded by the connect time-out) or still sending: not waiting yet.
      t->last_data = now;
      t->last_up = ulnow;
      return 0;
    }
    // Header lines and body pieces also reset last_data, so only an unbroken silence counts: with
    // 60 s, a byte after 59 s starts the wait afresh. The limit is present because setup installs
    // this callback only when it is set.
    if (now - t->last_data > *t->options->read) {
      t->stalled = true;
      return 1;
    }
    return 0;
  }

  // Prepares the easy handle; false means that the handle or a header line could not be allocated.
  // What was built by then is released by the destructor.
  bool setup() {
    easy = curl_easy_init();
    if (!easy) return false;
    const Request& r = *request;
    curl_easy_setopt(easy, CURLOPT_URL, r.url.c_str());
    // curl copies string options, so the temporary may die at the end of this statement.
    curl_easy_setopt(easy, CURLOPT_USERAGENT, std::string(lib::kUserAgent).c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Keeps curl from using signals for its time-outs, which matters in a program with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
    if (options->total) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options->total->count()));
    if (options->connect)
      curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options->connect->count()));
    if (options->read) {
      // curl leaves the progress callback off unless this is cleared.
      curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress);
      curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    }
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::on_write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    // Lets run find the Transfer again from the handle in a completion message.
    curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
    if (r.method == "POST") {
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      // The explicit size lets the body contain zero bytes. curl does not copy POSTFIELDS, so the
      // request's body must stay unchanged until the transfer ends.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, r.body.data());
    } else if (r.method != "GET") {
      // Replaces the verb only; the request's body is sent for POST alone.
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    }
    for (const auto& [name, value] : r.headers) {
      curl_slist* next = curl_slist_append(headers, fmt::format("{}: {}", name, value).c_str());
      // A failed append leaves the old list intact, and headers still points to it, so it is freed
      // with the Transfer.
      if (!next) return false;
      headers = next;
    }
    if (headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    return true;
  }

  // The order matters: a deliberate stop makes curl report an error too, so stopped is tested
  // before result. After that the most specific text wins: our stall message, then curl's error
  // buffer, then the generic text of the code. Whether the head was complete picks the stage.
  support::Result<HttpClient::Streamed, HttpError> outcome() const {
    if (stopped) return HttpClient::Streamed{status, true};
    if (result == CURLE_OK) return HttpClient::Streamed{status, false};
    std::string text;
    if (stalled) {
      text = fmt::format("operation timed out: no data received for {}", duration_text(*options->read));
    } else if (errbuf[0] != '\0') {
      text = errbuf;
    } else {
      text = curl_easy_strerror(result);
    }
    return std::unexpected(HttpError{head_done ? HttpError::Stage::Body : HttpError::Stage::Send, std::move(text)});
  }
};

}  // namespace

// What a client owns. It sits behind a pointer, so the options address given to transfers stays
// valid when the client is moved.
struct HttpClient::Impl {
  ClientOptions options;
  CURLM* multi = nullptr;
  std::mutex mutex;  // a multi handle is driven by one thread at a time

  ~Impl() {
    if (multi) curl_multi_cleanup(multi);
  }

  // Drives every transfer to its end on the calling thread.
  void run(std::span<Transfer* const> transfers) {
    // Held for the whole run, so simultaneous calls on one client take turns. A callback must not
    // start a request on the same client, since this mutex is not recursive.
    std::lock_guard lock(mutex);
    std::vector<Transfer*> added;
    for (Transfer* t : transfers) {
      t->options = &options;
      if (!t->setup()) {
        // A transfer that cannot start keeps its own error and the others go on; outcome reports
        // it at the Send stage.
        t->result = CURLE_OUT_OF_MEMORY;
        continue;
      }
      if (curl_multi_add_handle(multi, t->easy) != CURLM_OK) {
        t->result = CURLE_FAILED_INIT;
        continue;
      }
      added.push_back(t);
    }
    int running = 0;
    do {
      if (curl_multi_perform(multi, &running) != CURLM_OK) break;
      int left = 0;
      // Several transfers may end in one perform call, so the queue is emptied each time round.
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Transfer* t = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
        t->result = msg->data.result;
        t->finished = true;
      }
      // Wakes early on socket activity and otherwise after 100 ms, so that curl's timers and
      // on_progress still get their turn on a silent connection.
      if (running > 0) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    } while (running > 0);
    for (Transfer* t : added) {
      // A multi handle that fails mid-way leaves transfers without an end: never take
      // a body cut short for a whole one.
      if (!t->finished && !t->stopped) t->result = CURLE_RECV_ERROR;
      // A handle must leave the multi handle before the Transfer destructor cleans it up. The
      // connections stay with the multi handle for the next run.
      curl_multi_remove_handle(multi, t->easy);
    }
  }
};

Request Request::get(std::string url) {
  Request r;
  r.url = std::move(url);
  return r;
}

Request Request::post(std::string url, std::string body) {
  Request r;
  r.method = "POST";
  r.url = std::move(url);
  r.body = std::move(body);
  return r;
}

// Appends without looking for an earlier header of the same name, so setting one twice keeps both.
Request& Request::header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

Request& Request::failing_on_status() {
  fail_on_status = true;
  return *this;
}

Request& Request::refusing_redirects(std::string service) {
  redirects_refused_from = std::move(service);
  return *this;
}

// A body of exactly this many bytes still passes; a cap of 0 refuses the first byte.
Request& Request::capped_at(std::size_t bytes, std::string what) {
  body_cap = bytes;
  cap_names = std::move(what);
  return *this;
}

Request& Request::sinking_into(std::function<std::optional<std::string>(std::string_view piece)> sink) {
  body_sink = std::move(sink);
  return *this;
}

// The views point at string literals and stay valid. An unlisted status gives an empty view, on
// which the error builders drop the phrase.
std::string_view reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 511: return "Network Authentication Required";
    default: return "";
  }
}

// 404 gives "HTTP status client error (404 Not Found)", and 599, which has no phrase, gives "HTTP
// status server error (599)".
support::Result<void, HttpError> error_for_status(long status) {
  if (status < 400 || status > 599) return {};
  const std::string_view side = status < 500 ? "client" : "server";
  const std::string_view reason = reason_phrase(status);
  std::string text = reason.empty() ? fmt::format("HTTP status {} error ({})", side, status)
                                    : fmt::format("HTTP status {} error ({} {})", side, status, reason);
  return std::unexpected(HttpError{HttpError::Stage::Status, std::move(text), status});
}

// The whole 3xx range counts, 304 included, whether or not the answer names a new location.
support::Result<void, HttpError> error_for_redirect(long status, std::string_view service) {
  if (status < 300 || status > 399) return {};
  const std::string_view reason = reason_phrase(status);
  std::string text = reason.empty()
                         ? fmt::format("{} answered {} (redirects are not followed)", service, status)
                         : fmt::format("{} answered {} {} (redirects are not followed)", service, status, reason);
  return std::unexpected(HttpError{HttpError::Stage::Status, std::move(text), status});
}

HttpError body_too_large(std::string_view what, std::size_t cap) {
  return HttpError{HttpError::Stage::Body, fmt::format("{} is larger than its limit of {} bytes", what, cap)};
}

// A constructor cannot answer an error, so a null multi handle is left for make_client to find.
HttpClient::HttpClient(ClientOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = options;
  impl_->multi = curl_multi_init();
}
// Defaulted here because Impl is incomplete in the header. A moved-from client has no Impl and may
// only be assigned to or destroyed.
HttpClient::~HttpClient() = default;
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;

const ClientOptions& HttpClient::options() const { return impl_->options; }

support::Result<Response, HttpError> HttpClient::fetch(const Request& request) const {
  // fetch_all answers one result per request, so front() exists.
  return std::move(fetch_all(std::span(&request, 1)).front());
}

std::vector<support::Result<Response, HttpError>> HttpClient::fetch_all(std::span<const Request> requests) const {
  // Each Transfer has its own allocation, so the pointers in raw survive the growth of this
  // vector.
  std::vector<std::unique_ptr<Transfer>> transfers;
  std::vector<Transfer*> raw;
  for (const Request& r : requests) {
    auto t = std::make_unique<Transfer>();
    t->request = &r;
    t->collect = true;
    raw.push_back(t.get());
    transfers.push_back(std::move(t));
  }
  impl_->run(raw);
  std::vector<support::Result<Response, HttpError>> out;
  for (auto& t : transfers) {
    auto done = t->outcome();
    if (!done) {
      out.push_back(std::unexpected(std::move(done).error()));
    } else if (done->stopped) {
      // Transfers that collect have no on_head or on_piece, so each stop here has set refusal.
      out.push_back(std::unexpected(std::move(*t->refusal)));
    } else {
      out.push_back(Response{t->status, std::move(t->body)});
    }
  }
  return out;
}

// collect stays false, so the request's status, redirect, cap and sink settings have no effect
// here. A stop by a callback is a success with stopped set, and the caller must know its own
// reason.
support::Result<HttpClient::Streamed, HttpError> HttpClient::stream(const Request& request, HeadFn on_head,
                                                                    PieceFn on_piece) const {
  Transfer t;
  t.request = &request;
  t.on_head = std::move(on_head);
  t.on_piece = std::move(on_piece);
  Transfer* one = &t;
  impl_->run(std::span(&one, 1));
  return t.outcome();
}

support::Result<HttpClient> make_client(ClientOptions options) {
  // Must come before the constructor, which already makes a multi handle.
  if (!global_init()) return support::fail("could not create an HTTP client: libcurl could not be initialised");
  HttpClient client(options);
  if (!client.impl_->multi) return support::fail("could not create an HTTP client: libcurl could not make a transfer handle");
  return client;
}

support::Result<HttpClient> http_client(std::uint64_t seconds) {
  ClientOptions o;
  // Beyond what curl's millisecond figure holds, a total time-out is no limit at all.
  constexpr std::uint64_t kMaxSeconds = static_cast<std::uint64_t>(LONG_MAX) / 1000;
  // Zero seconds also means no limit, since curl reads a time-out of 0 that way.
  if (seconds <= kMaxSeconds) o.total = std::chrono::seconds(seconds);
  return make_client(o);
}

support::Result<HttpClient> download_client() {
  ClientOptions o;
  o.connect = std::chrono::seconds(15);
  // Setting this is what makes setup install on_progress.
  o.read = std::chrono::seconds(60);
  return make_client(o);
}

}  // namespace http
