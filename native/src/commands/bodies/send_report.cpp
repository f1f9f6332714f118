#include "commands/bodies.h"

namespace commands::bodies {

support::Result<Answer> send_report(Invocation&) { return support::fail("command send_report is not built yet"); }

}  // namespace commands::bodies
