#include "commands/bodies.h"

namespace commands::bodies {

support::Result<Answer> launch_game(Invocation&) { return support::fail("command launch_game is not built yet"); }

}  // namespace commands::bodies
