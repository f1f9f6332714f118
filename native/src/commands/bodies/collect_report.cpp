#include "commands/bodies.h"

namespace commands::bodies {

support::Result<Answer> collect_report(Invocation&) { return support::fail("command collect_report is not built yet"); }

}  // namespace commands::bodies
