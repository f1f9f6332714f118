#include "commands/bodies.h"

namespace commands::bodies {

support::Result<Answer> check_for_update(Invocation&) { return support::fail("command check_for_update is not built yet"); }

}  // namespace commands::bodies
