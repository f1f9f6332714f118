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

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// curl_global_init is not thread-safe; do it once before the first handle.
void init_curl_once() {
  static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)done;
}

}  // namespace

support::Result<HttpResponse> http_get(const HttpOptions& options, const std::string& url, std::string_view accept,
                                       Schemes schemes) {
  init_curl_once();
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) return support::fail("could not create an HTTP client");
  CURL* c = curl.get();

  HttpResponse response;
  char error[CURL_ERROR_SIZE] = {0};
  std::unique_ptr<curl_slist, SlistFree> headers(
      curl_slist_append(nullptr, fmt::format("Accept: {}", accept).c_str()));
  const char* allowed = schemes == Schemes::HttpsOnly ? "https" : "http,https";

  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_USERAGENT, std::string(kUpdaterUserAgent).c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, allowed);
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
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &response.body);

  CURLcode code = curl_easy_perform(c);
  if (code != CURLE_OK) {
    std::string text = error[0] ? error : curl_easy_strerror(code);
    return support::fail(fmt::format("error sending request for url ({}): {}", url, text));
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace self_update
