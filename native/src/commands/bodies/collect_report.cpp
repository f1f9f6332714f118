/*
 * Gathers a report from the user's note and the log folders, reveals the saved result and answers
 * with its path.
 */
#include "commands/bodies.h"
#include "config/locations.h"
#include "platform/text.h"
#include "report/collect.h"
#include "report/desktop.h"

namespace commands::bodies {

support::Result<Answer> collect_report(Invocation& inv) {
  auto log_dir = inv.app.app_log_dir();
  // An unresolved launcher log folder does not fail the command; collect is told there is none.
  const std::optional<std::filesystem::path> launcher_logs =
      log_dir ? std::optional<std::filesystem::path>(*log_dir) : std::nullopt;
  const std::filesystem::path saved = TRY(report::collect(inv.note, launcher_logs, config::player_log_dir()));
  report::reveal(saved);
  return nlohmann::ordered_json(platform::display(saved));
}

}  // namespace commands::bodies
