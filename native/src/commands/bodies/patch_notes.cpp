#include "commands/bodies.h"

namespace commands::bodies {

support::Result<Answer> patch_notes(Invocation&) { return support::fail("command patch_notes is not built yet"); }

}  // namespace commands::bodies
