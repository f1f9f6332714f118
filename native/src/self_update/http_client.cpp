/*
 * Performs HTTP GET requests with libcurl and passes each body on piece by piece, up to a byte
 * limit. http_get and http_stream set up a Receiver with limit and sink, perform configures and
 * runs the transfer, and libcurl calls on_write for the data. A refusal travels back through the
 * Receiver: on_write notes it and returns 0, and perform turns the note into a result.
 */
#include "self_update/http_client.h"

#include <memory>

#include <curl/curl.h>
#include <fmt/format.h>

namespace self_update {
namespace {

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// curl_global_init is not thread-safe; do it once before the first handle.
void init_curl_once() {
  static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)done;
}

// State of one transfer, to be used once. limit and sink are borrowed and must be set before
// perform, which fills in curl.
struct Receiver {
  CURL* curl = nullptr;
  const BodyLimit* limit = nullptr;
  const PieceSink* sink = nullptr;
  bool only_2xx = false;  // bodies of other statuses are not read
  std::uint64_t received = 0;
  bool started = false;
  long status = 0;
  std::optional<std::string> stopped_why;  // set when a piece was refused
  bool skipped = false;                    // a status whose body is not read

  static std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
    auto* r = static_cast<Receiver*>(user);
    const std::size_t n = size * count;
    // Status and announced size are judged once, on the first piece, before the sink gets any
    // data.
    if (!r->started) {
      r->started = true;
      curl_easy_getinfo(r->curl, CURLINFO_RESPONSE_CODE, &r->status);
      if (r->only_2xx && (r->status < 200 || r->status > 299)) {
        r->skipped = true;
        return 0;
      }
      curl_off_t announced = -1;
      curl_easy_getinfo(r->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
      // The announced size is -1 when the server gives none, so the running count below is needed
      // as well.
      if (announced > 0 && static_cast<std::uint64_t>(announced) > r->limit->bytes) {
        r->stopped_why = too_large_text(*r->limit);
        return 0;
      }
    }
    // received never exceeds the limit, so the subtraction cannot wrap: with a limit of 100 and 90
    // received, a piece of 11 is refused.
    if (n > r->limit->bytes - r->received) {
      r->stopped_why = too_large_text(*r->limit);
      return 0;
    }
    r->received += n;
    std::string why;
    if (!(*r->sink)(std::string_view(data, n), why)) {
      r->stopped_why = std::move(why);
      return 0;
    }
    return n;
  }
};

support::Result<long> perform(const HttpOptions& options, const std::string& url, std::string_view accept,
                              Schemes schemes, Receiver& receiver) {
  init_curl_once();
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) return support::fail("could not create an HTTP client");
  CURL* c = curl.get();
  receiver.curl = c;

  char error[CURL_ERROR_SIZE] = {0};
  // libcurl does not copy this list, so it must live until the transfer ends; string options such
  // as the user agent are copied.
  std::unique_ptr<curl_slist, SlistFree> headers(
      curl_slist_append(nullptr, fmt::format("Accept: {}", accept).c_str()));
  const char* allowed = schemes == Schemes::HttpsOnly ? "https" : "http,https";

  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_USERAGENT, std::string(kUpdaterUserAgent).c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, allowed);
  // Redirects obey the same schemes: with HttpsOnly a redirect to plain http fails.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, allowed);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  std::string ca;
  if (options.ca_file) {
    ca = options.ca_file->string();
    curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
  }
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Receiver::on_write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &receiver);

  CURLcode code = curl_easy_perform(c);
  // A refused piece makes libcurl report a write error, so the real reason is looked at first. A
  // skipped body causes the same code but is no failure: its status is returned.
  if (receiver.stopped_why) return support::fail(std::move(*receiver.stopped_why));
  if (code != CURLE_OK && !receiver.skipped) {
    std::string text = error[0] ? error : curl_easy_strerror(code);
    return support::fail(fmt::format("error sending request for url ({}): {}", url, text));
  }
  long status = receiver.status;
  // With an empty body on_write may never run, so the status is read from the handle.
  if (!receiver.started) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

}  // namespace

std::string too_large_text(const BodyLimit& limit) {
  return fmt::format("{} is larger than its limit of {} bytes", limit.names, limit.bytes);
}

// Bodies of all statuses are collected, so the caller must check the status.
support::Result<HttpResponse> http_get(const HttpOptions& options, const std::string& url, std::string_view accept,
                                       Schemes schemes, const BodyLimit& limit) {
  HttpResponse response;
  const PieceSink append = [&](std::string_view piece, std::string&) {
    response.body.append(piece);
    return true;
  };
  Receiver receiver;
  receiver.limit = &limit;
  receiver.sink = &append;
  response.status = TRY(perform(options, url, accept, schemes, receiver));
  return response;
}

// For a status outside 200 to 299 the sink gets nothing and the result is still a value, the
// status, which the caller must check.
support::Result<long> http_stream(const HttpOptions& options, const std::string& url, std::string_view accept,
                                  Schemes schemes, const BodyLimit& limit, const PieceSink& piece) {
  Receiver receiver;
  receiver.limit = &limit;
  receiver.sink = &piece;
  receiver.only_2xx = true;
  return perform(options, url, accept, schemes, receiver);
}

}  // namespace self_update
