#include "commands/bodies.h"

namespace commands::bodies {

support::Result<Answer> installed_build(Invocation&) { return support::fail("command installed_build is not built yet"); }

}  // namespace commands::bodies
