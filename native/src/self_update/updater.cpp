/*
 * Finds, downloads, verifies and installs a newer launcher. make checks the endpoints and fixes
 * the settings, check turns the first usable answer into an Update, and download_and_install
 * streams that update's archive to disk, verifies it and replaces the bundle. Installation comes
 * after the signature check, and the version is recorded only after installation. Failures travel
 * as an Error whose kind tells which stage gave up.
 */
#include "self_update/updater.h"

#include <fmt/format.h>

#include "log/log.h"
#include "platform/text.h"
#include "self_update/archive_file.h"
#include "self_update/base64.h"
#include "self_update/bundle.h"
#include "self_update/document.h"
#include "self_update/endpoint.h"
#include "self_update/http_client.h"
#include "self_update/install.h"
#include "self_update/kept_bundle.h"
#include "self_update/minisign.h"
#include "self_update/outside_text.h"

namespace self_update {
namespace {

constexpr std::string_view kLogTarget = "quor_self_update";

// An update document holds a version, a date, release notes and a few URLs and signatures.
constexpr std::uint64_t kMaxDocumentBytes = 1024 * 1024;
// The launcher's whole application bundle, compressed.
constexpr std::uint64_t kMaxArchiveBytes = 256 * 1024 * 1024;

// Error texts often quote the server (its document, a URL from it): bounded before they travel.
std::unexpected<Error> fail(ErrorKind kind, std::string_view text) {
  return std::unexpected(Error{kind, shorten(text, kErrorBytes)});
}

// A trusted comment may pin the version it was signed for: a tab-separated "version:" field.
support::Result<void> check_signed_version(const std::string& trusted_comment, const SemVer& offered) {
  std::string_view rest = trusted_comment;
  // Goes field by field, and the first "version:" field decides. In "timestamp:1\tversion:1.4.0"
  // the first field is skipped and the second gives "1.4.0". A comment without such a field is
  // accepted.
  while (true) {
    std::size_t tab = rest.find('\t');
    std::string_view field = rest.substr(0, tab);
    if (field.starts_with("version:")) {
      auto signed_version = SemVer::parse(field.substr(8));
      // Version comparison ignores the build part, so it is compared separately; otherwise 1.4.0+7
      // would pass for 1.4.0+8.
      if (!signed_version || *signed_version != offered || signed_version->build != offered.build)
        return support::fail(fmt::format("the signature's trusted comment names version {}, not the offered version {}",
                                         shorten(field.substr(8), kVersionBytes),
                                         shorten(offered.to_string(), kVersionBytes)));
      return {};
    }
    if (tab == std::string_view::npos) return {};
    rest.remove_prefix(tab + 1);
  }
}

support::Result<void> verify_archive(const std::string& pubkey_b64, const std::string& signature_b64,
                                     std::span<const std::uint8_t> archive, const minisign::Blake2bDigest& prehash,
                                     const SemVer& offered) {
  // There are two layers of base64: the setting encodes the whole key file, whose second line is
  // base64 again and is decoded by parse_public_key. The signature is wrapped the same way.
  auto key_text = base64_decode(pubkey_b64);
  if (!key_text) return support::fail("the updater's public key is not valid base64: " + key_text.error());
  auto key = minisign::parse_public_key(*key_text);
  if (!key) return support::fail("the updater's public key cannot be read: " + key.error());
  auto sig_text = base64_decode(signature_b64);
  if (!sig_text) return support::fail("the update signature is not valid base64: " + sig_text.error());
  auto sig = minisign::parse_signature(*sig_text);
  if (!sig) return support::fail("the update signature cannot be read: " + sig.error());
  // Must come before the trusted comment is read, because only the global signature checked here
  // ties that comment to the key. The prehash serves the prehashed form; the other form is checked
  // over `archive` itself.
  TRY_VOID(minisign::verify(*key, *sig, archive, &prehash));
  return check_signed_version(sig->trusted_comment, offered);
}

}  // namespace

std::vector<std::string> platform_keys() {
  // The key with "-app" comes first, so it is the preferred one: darwin-x86_64-app before
  // darwin-x86_64.
  return {fmt::format("{}-{}-app", kTarget, kArch), fmt::format("{}-{}", kTarget, kArch)};
}

support::Result<Updater, Error> Updater::make(const UpdaterSettings& settings, UpdaterOptions options) {
  Updater updater;
  auto current = SemVer::parse(options.current_version);
  if (!current) return fail(ErrorKind::InvalidEndpoint, "the launcher's own version is invalid: " + current.error());
  for (const std::string& tmpl : settings.endpoints) {
    // Filled with the parsed version in its normal form, so "v1.2.3" goes into the URL as "1.2.3".
    std::string url = fill_endpoint(tmpl, current->to_string());
    // The error kind hangs on the first word of require_https_url's message, so a change to that
    // wording changes the kind callers see.
    if (auto ok = require_https_url(url); !ok)
      return fail(ok.error().starts_with("insecure") ? ErrorKind::InsecureEndpoint : ErrorKind::InvalidEndpoint,
                  ok.error());
    updater.endpoints_.push_back(std::move(url));
  }
  updater.pubkey_ = settings.pubkey;
  updater.ca_file_ = settings.ca_file;
  updater.current_ = std::move(*current);
  // Moved last, since current_version is read from `options` above.
  updater.options_ = std::move(options);
  return updater;
}

namespace {

// What one endpoint said: no update (204), a document, or nothing usable (with the error
// to remember, if any).
struct EndpointAnswer {
  bool no_update = false;
  std::optional<UpdateDocument> document;
  std::optional<Error> error;
};

EndpointAnswer ask_endpoint(const HttpOptions& http, const std::string& url) {
  logging::debug(kLogTarget, "checking for updates at {}", url);
  auto response = http_get(http, url, "application/json", Schemes::HttpsOnly, {kMaxDocumentBytes, "the update document"});
  if (!response) {
    const std::string error = shorten(response.error(), kErrorBytes);
    logging::error(kLogTarget, "failed to check for updates: {}", error);
    return {false, std::nullopt, Error{ErrorKind::Network, error}};
  }
  logging::debug(kLogTarget, "update endpoint answered {} with {} bytes", response->status, response->body.size());
  // 204 has to be caught before the range check below, which would accept it and hand its body to
  // the parser.
  if (response->status == 204) return {true, std::nullopt, std::nullopt};
  if (response->status < 200 || response->status > 299) {
    logging::error(kLogTarget, "update endpoint did not respond with a successful status code");
    // A refused status leaves no error to remember, so check keeps an earlier endpoint's error or
    // ends with ReleaseNotFound.
    return {false, std::nullopt, std::nullopt};
  }
  auto parsed = parse_update_document(response->body);
  if (!parsed) {
    const std::string error = shorten(parsed.error(), kErrorBytes);
    logging::error(kLogTarget, "failed to deserialize update response: {}", error);
    return {false, std::nullopt, Error{ErrorKind::InvalidDocument, error}};
  }
  return {false, std::move(*parsed), std::nullopt};
}

}  // namespace

support::Result<std::optional<Update>, Error> Updater::check() const {
  const HttpOptions http{options_.timeout, ca_file_};
  std::optional<Error> remembered;
  std::optional<UpdateDocument> document;
  // Endpoints are asked in order until one gives a document or says there is no update; an error
  // only moves on to the next. The latest error replaces earlier ones: after a network failure and
  // then a 404, the network failure is reported.
  for (const std::string& url : endpoints_) {
    EndpointAnswer answer = ask_endpoint(http, url);
    if (answer.no_update) return std::nullopt;
    if (answer.error) remembered = std::move(answer.error);
    if (answer.document) {
      document = std::move(answer.document);
      break;
    }
  }
  if (!document) {
    if (remembered) return std::unexpected(std::move(*remembered));
    return fail(ErrorKind::ReleaseNotFound, "Could not fetch a valid release JSON from the remote");
  }

  // Equal versions, including those that differ only in build, are no update. An older document
  // also ends the check here, without asking the endpoints after it.
  if (!(document->version > current_)) return std::nullopt;
  std::vector<std::string> keys = platform_keys();
  logging::debug(kLogTarget, "looking for the platforms {} in the response", fmt::join(keys, ", "));
  auto download = select_download(*document, keys);
  if (!download) return fail(ErrorKind::TargetNotFound, download.error());
  return Update{document->version, std::move(download->url), std::move(download->signature)};
}

support::Result<std::filesystem::path, Error> Updater::download_and_install(const Update& update) const {
  // Plain http is let through for the archive alone, since its bytes are verified before use;
  // ask_endpoint insists on https for the document that carries the signature.
  if (!update.download_url.starts_with("https://"))
    logging::warn(kLogTarget, "the update archive {} is not fetched over https; its signature guards it",
                  shorten(update.download_url, kErrorBytes));
  auto target = bundle_target(options_.bundle);
  if (!target) return fail(ErrorKind::Install, target.error());
  // A separate method so that its ArchiveFile goes out of scope before the version is recorded.
  TRY_VOID(fetch_and_install(update, *target));
  // Only once the download file is gone: a run killed after this leaves nothing for a later
  // apply to clear, and that apply may find the version recorded and stop before it starts.
  record_applied(target->folder, update.version.to_string());
  return target->program;
}

support::Result<void, Error> Updater::fetch_and_install(const Update& update, const BundleTarget& target) const {
  // The archive goes to disk as it arrives, hashed on the way for the prehashed signature form.
  ArchiveFile file;
  if (auto created = file.create_beside(target.folder); !created) return fail(ErrorKind::Install, created.error());
  minisign::Blake2b512 hash;
  const auto keep = [&](std::string_view piece, std::string& why) {
    // Hashing follows a successful write, so the digest covers exactly the bytes that reached the
    // file. Returning false gives up the download, with the reason in `why`.
    if (int code = file.append(piece); code != 0) {
      why = "cannot write the downloaded update: " + platform::os_error(code);
      return false;
    }
    hash.update(piece);
    return true;
  };
  auto status = http_stream(HttpOptions{options_.timeout, ca_file_}, update.download_url, "application/octet-stream",
                            Schemes::HttpOrHttps, {kMaxArchiveBytes, "the update archive"}, keep);
  if (!status) return fail(ErrorKind::Network, status.error());
  // Judged before the file is mapped, so that the body of an error page never gets as far as the
  // signature check.
  if (*status < 200 || *status > 299)
    return fail(ErrorKind::DownloadStatus, fmt::format("Download request failed with status: {}", *status));

  // A view of the file's bytes, so `file` has to live until install_bundle is done. Verification
  // and installation both read this same view.
  auto archive = file.map();
  if (!archive) return fail(ErrorKind::Install, archive.error());
  auto prehash = hash.finish();
  if (!prehash) return fail(ErrorKind::Signature, prehash.error());
  if (auto verified = verify_archive(pubkey_, update.signature, *archive, *prehash, update.version); !verified)
    return fail(ErrorKind::Signature, verified.error());

  // The program is passed as its path inside the bundle: /A/X.app/Contents/MacOS/x under /A/X.app
  // becomes Contents/MacOS/x.
  auto installed = install_bundle(*archive, target.folder, target.program.lexically_relative(target.folder));
  if (!installed) return fail(ErrorKind::Install, installed.error());
  return {};
}

bool Updater::applied_last(const Update& update) const {
  auto target = bundle_target(options_.bundle);
  // The qualified name reaches the free function; without it the call would look up this method.
  // When no target bundle can be determined, the answer is false.
  return target && self_update::applied_last(target->folder, update.version.to_string());
}

}  // namespace self_update
