#include "commands/bodies.h"

namespace commands::bodies {

support::Result<Answer> repair_install(Invocation&) { return support::fail("command repair_install is not built yet"); }

}  // namespace commands::bodies
