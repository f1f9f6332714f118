#include "commands/bodies.h"
#include "config/installed_state.h"
#include "game/locations.h"

namespace commands::bodies {

support::Result<Answer> get_status(Invocation&) {
  const std::filesystem::path root = TRY(game::install_root());
  const std::optional<std::string> installed = config::installed_version(root);
  const bool has_exe = game::resolve_game_exe().has_value();

  nlohmann::ordered_json status;
  status["state"] = installed && has_exe ? "ready" : "install";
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
