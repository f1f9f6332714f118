#include "commands/bodies.h"

namespace commands::bodies {

support::Result<Answer> pause_install(Invocation&) { return support::fail("command pause_install is not built yet"); }

}  // namespace commands::bodies
