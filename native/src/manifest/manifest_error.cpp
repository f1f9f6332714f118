/*
 * Builds the errors with which a manifest is refused and turns them into text. Each factory fixes
 * the kind and fills just the fields its message needs; message() later picks the sentence by
 * kind. The one string, text_, therefore changes meaning with the kind: a parse detail, an expiry
 * time, a path or the minimum launcher version.
 */
#include <fmt/format.h>

#include "manifest/manifest.h"

namespace manifest {

ManifestError ManifestError::bad_signature() { return {Kind::BadSignature, {}}; }
ManifestError ManifestError::malformed(std::string detail) { return {Kind::Malformed, std::move(detail)}; }
ManifestError ManifestError::expired(std::string expires) { return {Kind::Expired, std::move(expires)}; }
ManifestError ManifestError::unsafe_path(std::string path) { return {Kind::UnsafePath, std::move(path)}; }

ManifestError ManifestError::rollback(std::uint64_t counter, std::uint64_t seen) {
  ManifestError error(Kind::Rollback, {});
  error.counter_ = counter;
  error.seen_ = seen;
  return error;
}

ManifestError ManifestError::launcher_too_old(std::string min, std::string current) {
  // text_ carries the required version and current_ the running one; message() relies on that
  // order.
  ManifestError error(Kind::LauncherTooOld, std::move(min));
  error.current_ = std::move(current);
  return error;
}

std::string ManifestError::message() const {
  switch (kind_) {
    case Kind::BadSignature:
      return "manifest signature is not valid for this launcher's public key";
    case Kind::Malformed:
      return fmt::format("manifest is malformed: {}", text_);
    case Kind::Expired:
      return fmt::format("manifest expired at {}, so it was refused (possible freeze attack, or a stale mirror)", text_);
    case Kind::Rollback:
      return fmt::format("manifest release_counter {} is older than {} already seen, so it was refused (rollback)",
                         counter_, seen_);
    case Kind::LauncherTooOld:
      return fmt::format("manifest requires launcher {}, this is {}. Update the launcher first", text_, current_);
    case Kind::UnsafePath:
      return fmt::format("unsafe path in manifest: {}", text_);
  }
  // Reached only when no case matches; a new kind without a case would give an empty message.
  return {};
}

}  // namespace manifest
