#include "commands/bodies.h"

namespace commands::bodies {

support::Result<Answer> install_paths(Invocation&) { return support::fail("command install_paths is not built yet"); }

}  // namespace commands::bodies
