#include "commands/bodies.h"

namespace commands::bodies {

support::Result<Answer> check_launcher_update(Invocation&) { return support::fail("command check_launcher_update is not built yet"); }

}  // namespace commands::bodies
