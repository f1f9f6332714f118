#include "commands/bodies.h"
#include "shell/log.h"
#include "shell/self_update/launcher_updater.h"

namespace commands::bodies {

support::Result<Answer> check_launcher_update(Invocation& inv) {
  auto updater = TRY(shell::self_update::launcher_updater(inv.services.updater));
  auto update = updater.check();
  if (!update) {
    shell::log::warn("app_lib", "launcher self-update check failed: {}", update.error().debug());
    return support::fail(update.error().text());
  }
  if (!*update) return nlohmann::ordered_json(nullptr);
  return nlohmann::ordered_json((*update)->version.to_string());
}

}  // namespace commands::bodies
