#include "update/manifest_fetch.h"

#include <fmt/format.h>

#include "platform/text.h"

namespace update {

namespace {

// A failure to read the body passes the client's text on alone; earlier failures get a prefix.
std::string failure_text(const http::HttpError& error, std::string_view prefix) {
  if (error.stage == http::HttpError::Stage::Body) return error.text;
  return fmt::format("{}{}", prefix, error.text);
}

}  // namespace

support::Result<ManifestPair> fetch_manifest_pair(const http::HttpClient& client, std::string_view manifest_url) {
  constexpr std::string_view kService = "the release service";
  const http::Request requests[] = {
      http::Request::get(std::string(manifest_url))
          .failing_on_status()
          .refusing_redirects(std::string(kService))
          .capped_at(kMaxManifestBytes, "the release manifest"),
      http::Request::get(fmt::format("{}.sig", manifest_url))
          .failing_on_status()
          .refusing_redirects(std::string(kService))
          .capped_at(kMaxSignatureBytes, "the manifest signature"),
  };
  auto results = client.fetch_all(requests);
  auto& manifest = results[0];
  auto& signature = results[1];
  if (!manifest)
    return support::fail(
        failure_text(manifest.error(), fmt::format("cannot reach the release service ({}): ", manifest_url)));
  if (!signature)
    return support::fail(
        failure_text(signature.error(), "the release manifest is unsigned or its signature is unreachable: "));
  return ManifestPair{std::move(manifest->body), platform::lossy_utf8(signature->body)};
}

}  // namespace update
