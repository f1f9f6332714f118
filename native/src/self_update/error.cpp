/*
 * Gives error kinds their names and builds the one-line form of an error for logs.
 */
#include "self_update/error.h"

#include <nlohmann/json.hpp>

namespace self_update {

std::string_view kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::InsecureEndpoint: return "InsecureEndpoint";
    case ErrorKind::InvalidEndpoint: return "InvalidEndpoint";
    case ErrorKind::Network: return "Network";
    case ErrorKind::InvalidDocument: return "InvalidDocument";
    case ErrorKind::ReleaseNotFound: return "ReleaseNotFound";
    case ErrorKind::TargetNotFound: return "TargetNotFound";
    case ErrorKind::DownloadStatus: return "DownloadStatus";
    case ErrorKind::Signature: return "Signature";
    case ErrorKind::Install: return "Install";
  }
  // Reached only by a value outside the enumerators; without a default label, compilers can warn
  // about an unhandled new kind.
  return "Unknown";
}

std::string Error::debug() const {
  if (kind == ErrorKind::ReleaseNotFound) return std::string(kind_name(kind));
  // A quoted, escaped text keeps the log line on one line whatever the message holds.
  std::string quoted = nlohmann::json(message).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // A Network error whose text is a, a line break and b gives Network("a\nb"). Invalid UTF-8 has
  // been replaced by now, where dump would otherwise throw.
  return std::string(kind_name(kind)) + "(" + quoted + ")";
}

}  // namespace self_update
