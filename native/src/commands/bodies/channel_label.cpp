#include "commands/bodies.h"

namespace commands::bodies {

support::Result<Answer> channel_label(Invocation&) { return support::fail("command channel_label is not built yet"); }

}  // namespace commands::bodies
