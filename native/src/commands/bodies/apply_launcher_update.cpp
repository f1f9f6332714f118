#include "commands/bodies.h"
#include "log/log.h"
#include "self_update/launcher_updater.h"
#include "self_update/outside_text.h"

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
  const std::string version = self_update::shorten(found.version.to_string(), self_update::kVersionBytes);
  // A launcher that came back from this very update and is offered it again (it reports an
  // older version, or could not be started and was put back) would restart forever.
  if (updater.applied_last(found)) {
    logging::warn("app_lib", "launcher update {} was the last one applied and is offered again; not applying it twice",
                  version);
    return nlohmann::ordered_json(nullptr);
  }
  logging::info("app_lib", "applying launcher update {}", version);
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
