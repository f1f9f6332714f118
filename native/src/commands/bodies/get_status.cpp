#include "commands/bodies.h"

namespace commands::bodies {

support::Result<Answer> get_status(Invocation&) { return support::fail("command get_status is not built yet"); }

}  // namespace commands::bodies
