#include "commands/bodies.h"

namespace commands::bodies {

support::Result<Answer> apply_launcher_update(Invocation&) { return support::fail("command apply_launcher_update is not built yet"); }

}  // namespace commands::bodies
