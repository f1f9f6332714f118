#pragma once
// The self-updater's error: a kind for the debug form and the text players see.
#include <string>
#include <string_view>

namespace self_update {

enum class ErrorKind {
  InsecureEndpoint,   // set-up: an endpoint that is not HTTPS
  InvalidEndpoint,    // set-up: an endpoint that is not a URL
  Network,            // a request that could not be made or finished (time-out included)
  InvalidDocument,    // a body that is not a valid update document
  ReleaseNotFound,    // no endpoint gave a document
  TargetNotFound,     // the document has no entry for this platform
  DownloadStatus,     // the archive request got a non-2xx status
  Signature,          // the archive's signature does not verify
  Install,            // unpacking or swapping the bundle failed
};

struct Error {
  ErrorKind kind;
  std::string message;

  // The display text.
  const std::string& text() const { return message; }
  // The debug form, for log lines: Kind("text"), or Kind alone for errors without detail.
  std::string debug() const;
};

std::string_view kind_name(ErrorKind kind);

}  // namespace self_update
