#include "commands/bodies.h"
#include "log/log.h"
#include "self_update/launcher_updater.h"

namespace commands::bodies {

support::Result<Answer> apply_launcher_update(Invocation& inv) {
  auto updater = TRY(self_update::launcher_updater(inv.services.updater));
  // Nothing from an earlier check is trusted: ask again.
  auto update = updater.check();
  if (!update) {
    logging::warn("app_lib", "launcher update re-check failed: {}", update.error().debug());
    return support::fail(update.error().text());
  }
  if (!*update) return nlohmann::ordered_json(nullptr);

  const auto& found = **update;
  logging::info("app_lib", "applying launcher update {}", found.version.to_string());
  auto program = updater.download_and_install(found);
  if (!program) {
    logging::error("app_lib", "launcher update failed: {}", program.error().text());
    return support::fail("launcher update failed: " + program.error().text());
  }
  logging::info("app_lib", "launcher update applied; restarting");
  inv.app.restart(*program);
  return std::nullopt;
}

}  // namespace commands::bodies
