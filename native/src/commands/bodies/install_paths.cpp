#include "commands/bodies.h"
#include "config/locations.h"
#include "platform/text.h"

namespace commands::bodies {

support::Result<Answer> install_paths(Invocation&) {
  // Each value resolves the root afresh, in this order; the keys are written sorted.
  const std::string install_root = platform::display(TRY(config::install_root()));
  const std::string game_root = platform::display(TRY(config::install_root()) / "game");
  const std::string content_root = platform::display(TRY(config::install_root()) / "content");
  nlohmann::ordered_json paths;
  paths["contentRoot"] = content_root;
  paths["gameRoot"] = game_root;
  paths["installRoot"] = install_root;
  return paths;
}

}  // namespace commands::bodies
