#pragma once
// The self-updater's own HTTP client on libcurl: its own user agent, one total time-out per
// request (body included), certificates and host names always verified.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace self_update {

inline constexpr std::string_view kUpdaterUserAgent = "quor-self-update/0.7.1";

struct HttpResponse {
  long status = 0;
  std::string body;
};

enum class Schemes { HttpsOnly, HttpOrHttps };

struct HttpOptions {
  std::chrono::milliseconds timeout{10'000};
  std::optional<std::filesystem::path> ca_file;  // replaces the system trust store (tests only)
};

// One GET with the `Accept` header; redirects stay within `schemes`. An error is curl's text.
support::Result<HttpResponse> http_get(const HttpOptions& options, const std::string& url, std::string_view accept,
                                       Schemes schemes);

}  // namespace self_update
