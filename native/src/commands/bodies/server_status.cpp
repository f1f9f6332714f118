/*
 * Answers with the server status as JSON; nothing here turns into a rejection.
 */
#include "commands/bodies.h"
#include "update/server_status.h"

namespace commands::bodies {

support::Result<Answer> server_status(Invocation&) { return update::to_json(update::server_status()); }

}  // namespace commands::bodies
