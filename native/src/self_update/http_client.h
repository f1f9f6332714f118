#pragma once
// The self-updater's own HTTP client on libcurl: its own user agent, one total time-out per
// request (body included), certificates and host names always verified.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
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

// The most body bytes a request may bring, and what the error calls the body.
struct BodyLimit {
  std::uint64_t bytes;
  std::string_view names;  // "the update document"
};

// The text of a body past its limit: "{names} is larger than its limit of {bytes} bytes".
std::string too_large_text(const BodyLimit& limit);

// One GET with the `Accept` header; redirects stay within `schemes`. The body is kept in
// memory up to the limit; a longer one (announced or received) fails with too_large_text.
// Any other error is curl's text.
support::Result<HttpResponse> http_get(const HttpOptions& options, const std::string& url, std::string_view accept,
                                       Schemes schemes, const BodyLimit& limit);

// Gets a 2xx body piece by piece, up to the limit; a false answer from `piece` stops with
// its text in `stopped_why`. Another status is answered without reading its body.
using PieceSink = std::function<bool(std::string_view piece, std::string& stopped_why)>;
support::Result<long> http_stream(const HttpOptions& options, const std::string& url, std::string_view accept,
                                  Schemes schemes, const BodyLimit& limit, const PieceSink& piece);

}  // namespace self_update
