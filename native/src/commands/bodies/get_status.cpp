#include "commands/bodies.h"
#include "config/installed_state.h"
#include "config/locations.h"
#include "game/rollback.h"
#include "install/journal.h"

namespace commands::bodies {

support::Result<Answer> get_status(Invocation&) {
  const std::filesystem::path root = TRY(config::install_root());
  const std::optional<std::string> installed = config::installed_version(root);
  const bool has_exe = config::resolve_game_exe().has_value();
  // A mix of two releases left by an update that did not finish is not playable.
  // So is a tree that a roll-back cut short may have left under the newer record.
  const bool unfinished = install::install_unfinished(root, installed, config::highest_counter_seen(root)) ||
                          game::rollback_pending(root);

  nlohmann::ordered_json status;
  status["state"] = installed && has_exe && !unfinished ? "ready" : "install";
  status["installedVersion"] = installed ? nlohmann::ordered_json(*installed) : nullptr;
  status["targetVersion"] = nullptr;
  status["progress"] = nullptr;
  status["detail"] = installed && !has_exe
                         ? nlohmann::ordered_json("Game files are missing or were moved. Reinstalling restores only "
                                                  "what is gone.")
                         : nullptr;
  return status;
}

}  // namespace commands::bodies
