#include "commands/bodies.h"

namespace commands::bodies {

support::Result<Answer> open_log_dir(Invocation&) { return support::fail("command open_log_dir is not built yet"); }

}  // namespace commands::bodies
