/*
 * Resolves the log folder, creates it if needed, opens it and answers with its path; a step that
 * fails ends the command with its own text.
 */
#include <system_error>

#include <fmt/format.h>

#include "commands/bodies.h"
#include "platform/text.h"
#include "report/desktop.h"

namespace commands::bodies {

support::Result<Answer> open_log_dir(Invocation& inv) {
  auto folder = inv.app.app_log_dir();
  if (!folder) return support::fail(fmt::format("could not resolve the log directory: {}", folder.error()));
  const std::string shown = platform::display(*folder);
  std::error_code ec;
  // The folder may not exist yet; one that is already there leaves ec clear.
  std::filesystem::create_directories(*folder, ec);
  if (ec) return support::fail(fmt::format("could not create {}: {}", shown, platform::os_error(ec.value())));
  if (auto opened = report::open_folder(*folder); !opened)
    return support::fail(fmt::format("could not open {}: {}", shown, opened.error()));
  return nlohmann::ordered_json(shown);
}

}  // namespace commands::bodies
