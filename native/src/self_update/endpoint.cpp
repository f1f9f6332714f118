/*
 * Fills the placeholders of an update endpoint and checks a URL with libcurl's own parser.
 */
#include "self_update/endpoint.h"

#include <array>
#include <memory>
#include <utility>

#include <curl/curl.h>
#include <fmt/format.h>

namespace self_update {
namespace {

// Searching resumes behind the inserted text, so a value that contains from is not replaced again.
// from must not be empty, or the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// A missing part and a failed read both give an empty string; libcurl allocates value, so it is
// freed after the copy.
std::string part(CURLU* url, CURLUPart which) {
  char* value = nullptr;
  if (curl_url_get(url, which, &value, 0) != CURLUE_OK || !value) return {};
  std::string out(value);
  curl_free(value);
  return out;
}

}  // namespace

std::string fill_endpoint(std::string_view tmpl, std::string_view current_version) {
  const std::array<std::pair<std::string_view, std::string_view>, 3> values{{
      {"current_version", current_version}, {"target", kTarget}, {"arch", kArch}}};
  std::string out(tmpl);
  for (const auto& [name, value] : values) {
    // fmt writes doubled braces as single ones, so for the name "target" this looks for
    // "{{target}}".
    replace_all(out, fmt::format("{{{{{}}}}}", name), value);
    replace_all(out, fmt::format("%7B%7B{}%7D%7D", name), value);
    replace_all(out, fmt::format("%7b%7b{}%7d%7d", name), value);
  }
  return out;
}

support::Result<void> require_https_url(const std::string& url) {
  std::unique_ptr<CURLU, UrlFree> parsed(curl_url());
  // The flag lets schemes unknown to libcurl parse, so they reach the https test and its
  // "insecure" error.
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
      part(parsed.get(), CURLUPART_HOST).empty())
    return support::fail(fmt::format("invalid updater endpoint `{}`: not an absolute URL", url));
  if (part(parsed.get(), CURLUPART_SCHEME) != "https")
    return support::fail(fmt::format("insecure updater endpoint `{}`: endpoints must use https", url));
  return {};
}

}  // namespace self_update
