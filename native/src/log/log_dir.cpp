#include "log/log_dir.h"

#include "platform/home.h"

namespace logging {

support::Result<std::filesystem::path> app_log_dir(std::string_view identifier) {
  auto home = platform::home_dir();
  if (!home) return support::fail("could not resolve the home directory");
  return *home / "Library/Logs" / identifier;
}

}  // namespace logging
