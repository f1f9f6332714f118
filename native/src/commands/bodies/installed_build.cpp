/*
 * Answers with the installed build found under the install root, or JSON null when there is none.
 */
#include "commands/bodies.h"
#include "config/locations.h"
#include "report/installed_build.h"

namespace commands::bodies {

support::Result<Answer> installed_build(Invocation&) {
  auto build = report::installed_build(TRY(config::install_root()));
  return build ? report::to_json(*build) : nlohmann::ordered_json(nullptr);
}

}  // namespace commands::bodies
