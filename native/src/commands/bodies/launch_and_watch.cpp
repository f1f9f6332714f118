#include "commands/bodies.h"

namespace commands::bodies {

support::Result<Answer> launch_and_watch(Invocation&) { return support::fail("command launch_and_watch is not built yet"); }

}  // namespace commands::bodies
