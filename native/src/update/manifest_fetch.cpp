/*
 * Fetches a release's manifest and signature in one batch and checks the pair. The manifest
 * streams piece by piece into a file that is then mapped, while the signature stays in memory as
 * text. verify_mapped takes the map and the text in a separate step, so a caller can fetch the
 * pair again when the signature does not match. Nothing returned by the fetch has been verified
 * yet.
 */
#include "update/manifest_fetch.h"

#include <unistd.h>

#include <cerrno>
#include <optional>

#include <fmt/format.h>

#include "platform/fd.h"
#include "platform/text.h"

namespace update {

namespace {

// A failure to read the body passes the client's text on alone; earlier failures get a prefix.
std::string failure_text(const http::HttpError& error, std::string_view prefix) {
  if (error.stage == http::HttpError::Stage::Body) return error.text;
  return fmt::format("{}{}", prefix, error.text);
}

}  // namespace

support::Result<ManifestPair> fetch_manifest_pair(const http::HttpClient& client, std::string_view manifest_url,
                                                  const std::filesystem::path& body_file) {
  // Made with the first piece, so that a fetch that fails before any body creates nothing.
  platform::UniqueFd out;
  // Does nothing once the file is open, so every piece can call it. An empty optional means
  // success; a text is the error.
  auto open_body = [&]() -> std::optional<std::string> {
    if (out.valid()) return std::nullopt;
    if (int code = platform::create_folders(body_file.parent_path()); code != 0) return platform::os_error(code);
    out.reset(platform::create_fresh(body_file));
    if (!out.valid()) return platform::os_error(errno);
    return std::nullopt;
  };
  auto write_piece = [&](std::string_view piece) -> std::optional<std::string> {
    if (auto failed = open_body()) return failed;
    if (int code = platform::write_all(out.get(), piece); code != 0) return platform::os_error(code);
    return std::nullopt;
  };
  constexpr std::string_view kService = "the release service";
  const http::Request requests[] = {
      http::Request::get(std::string(manifest_url))
          .failing_on_status()
          .refusing_redirects(std::string(kService))
          .capped_at(kMaxManifestBytes, "the release manifest")
          .sinking_into(write_piece),
      http::Request::get(fmt::format("{}.sig", manifest_url))
          .failing_on_status()
          .refusing_redirects(std::string(kService))
          .capped_at(kMaxSignatureBytes, "the manifest signature"),
  };
  // The results are read in the order of the requests: manifest first, signature second. Both
  // lambdas refer to locals of this function, which outlive the call.
  auto results = client.fetch_all(requests);
  auto& manifest = results[0];
  auto& signature = results[1];
  // Taken before the close, since afterwards the descriptor no longer tells whether a piece opened
  // the file.
  const bool created = out.valid();
  // Closed before the file is mapped. The code is kept and looked at after the two fetch errors,
  // which say more about what went wrong.
  const int closed = out.close();
  auto failed = [&](std::string text) -> support::Result<ManifestPair> {
    // Unlinks only what the pieces of this call created; a fetch that failed before any body
    // leaves the path alone.
    if (created) ::unlink(body_file.c_str());
    return support::fail(std::move(text));
  };
  if (!manifest)
    return failed(failure_text(manifest.error(), fmt::format("cannot reach the release service ({}): ", manifest_url)));
  if (!signature)
    return failed(failure_text(signature.error(), "the release manifest is unsigned or its signature is unreachable: "));
  if (closed != 0) return failed(platform::os_error(closed));
  if (!created) {
    // An empty body: nothing was written, and the map is of an empty file.
    if (auto refused = open_body()) return failed(std::move(*refused));
    out.close();
  }
  // The cap is applied again to the file on disk, apart from the one on the request.
  auto mapped = platform::MappedFile::open(body_file, kMaxManifestBytes);
  if (!mapped) return failed(platform::os_error(mapped.error()));
  return ManifestPair{std::move(*mapped), platform::lossy_utf8(signature->body)};
}

support::Result<manifest::Manifest, manifest::ManifestError> verify_mapped(const platform::MappedFile& document,
                                                                           std::string_view signature,
                                                                           const manifest::PublicKey& key) {
  auto verified = manifest::verify_and_parse(document.bytes(), signature, key);
  // Asked after the parse, because a change during the reading can only be seen once the reading
  // is over. It overrides a good result as well as an error, and is reported as malformed rather
  // than as a bad signature, the kind for which check() fetches again.
  if (!document.intact())
    return std::unexpected(manifest::ManifestError::malformed("the file changed while it was read"));
  return verified;
}

}  // namespace update
