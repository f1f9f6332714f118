/*
 * Runs the shared install path without forced verification, labelled "install" in the log.
 */
#include "commands/bodies.h"
#include "commands/bodies/install_run_command.h"

namespace commands::bodies {

support::Result<Answer> install_update(Invocation& inv) { return run_install(inv, "install", false); }

}  // namespace commands::bodies
