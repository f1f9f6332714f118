/*
 * Runs the same path as an install but with verification forced, labelled "repair" in the log.
 */
#include "commands/bodies.h"
#include "commands/bodies/install_run_command.h"

namespace commands::bodies {

support::Result<Answer> repair_install(Invocation& inv) { return run_install(inv, "repair", true); }

}  // namespace commands::bodies
