/*
 * Joins the user's log folder with the identifier, turning an unresolved folder into an error.
 */
#include "log/log_dir.h"

#include "platform/places.h"

namespace logging {

support::Result<std::filesystem::path> app_log_dir(std::string_view identifier) {
  auto logs = platform::user_log_dir();
  if (!logs) return support::fail("could not resolve the home directory");
  return *logs / identifier;
}

}  // namespace logging
