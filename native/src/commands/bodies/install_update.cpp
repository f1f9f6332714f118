#include "commands/bodies.h"

namespace commands::bodies {

support::Result<Answer> install_update(Invocation&) { return support::fail("command install_update is not built yet"); }

}  // namespace commands::bodies
