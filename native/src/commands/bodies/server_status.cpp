#include "commands/bodies.h"

namespace commands::bodies {

support::Result<Answer> server_status(Invocation&) { return support::fail("command server_status is not built yet"); }

}  // namespace commands::bodies
