/*
 * Answers with the launcher's version constant; it has no failure path.
 */
#include "commands/bodies.h"
#include "lib/version.h"

namespace commands::bodies {

support::Result<Answer> launcher_version(Invocation&) {
  return nlohmann::ordered_json(std::string(lib::kLauncherVersion));
}

}  // namespace commands::bodies
