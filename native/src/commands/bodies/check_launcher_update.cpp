/*
 * Asks the launcher updater whether an update is offered and answers with its version text,
 * installing nothing.
 */
#include "commands/bodies.h"
#include "log/log.h"
#include "self_update/launcher_updater.h"

namespace commands::bodies {

support::Result<Answer> check_launcher_update(Invocation& inv) {
  auto updater = TRY(self_update::launcher_updater(inv.services.updater));
  auto update = updater.check();
  if (!update) {
    logging::warn("app_lib", "launcher self-update check failed: {}", update.error().debug());
    return support::fail(update.error().text());
  }
  // The outer result says whether the check worked, the inner optional whether it found anything;
  // null means no update.
  if (!*update) return nlohmann::ordered_json(nullptr);
  return nlohmann::ordered_json((*update)->version.to_string());
}

}  // namespace commands::bodies
