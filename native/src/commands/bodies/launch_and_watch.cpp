#include "commands/bodies.h"
#include "game/watch.h"

namespace commands::bodies {

support::Result<Answer> launch_and_watch(Invocation& inv) {
  return game::to_json(TRY(game::launch_and_watch(inv.app, inv.args)));
}

}  // namespace commands::bodies
