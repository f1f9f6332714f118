/*
 * Builds the install errors that come from an errno or from byte counts, and turns whichever kind
 * an InstallError holds into one line of display text.
 */
#include "install/error.h"

#include <fmt/format.h>

#include "platform/text.h"

namespace install {

namespace {
constexpr std::uint64_t kMiB = 1024 * 1024;

// Inherits the call operator of each lambda given to it, so std::visit picks the one matching the
// held kind; a kind added to the variant without a lambda here fails to compile.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
}  // namespace

InstallError InstallError::from_errno(int code) { return Io{platform::os_error(code)}; }

InstallError InstallError::no_space(std::uint64_t need_bytes, std::uint64_t free_bytes) {
  // Integer division: 1,572,864 bytes becomes 1, and less than 1,048,576 becomes 0.
  return NoSpace{need_bytes / kMiB, free_bytes / kMiB};
}

std::string InstallError::text() const {
  return std::visit(
      Overload{
          [](const Io& e) { return fmt::format("io: {}", e.error); },
          [](const Download& e) { return fmt::format("download failed for {}: {}", e.url, e.error); },
          [](const HashMismatch& e) {
            return fmt::format("hash mismatch for {}: manifest says {}, downloaded bytes are {}", e.path,
                               e.expected, e.actual);
          },
          [](const NoSpace& e) {
            return fmt::format("not enough disk space: {} MB required, {} MB free", e.need_mb, e.free_mb);
          },
          [](const Cancelled&) { return std::string("cancelled"); },
      },
      kind_);
}

}  // namespace install
