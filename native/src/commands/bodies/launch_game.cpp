/*
 * Launches the game with the caller's arguments and answers with the launch's own result.
 */
#include "commands/bodies.h"
#include "game/launch.h"

namespace commands::bodies {

support::Result<Answer> launch_game(Invocation& inv) {
  return nlohmann::ordered_json(TRY(game::launch_game(inv.args)));
}

}  // namespace commands::bodies
