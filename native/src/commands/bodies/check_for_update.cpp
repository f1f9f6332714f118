#include "commands/bodies.h"
#include "log/log.h"
#include "update/check.h"

namespace commands::bodies {

support::Result<Answer> check_for_update(Invocation&) {
  auto result = update::check();
  if (!result) {
    logging::warn("app_lib", "check failed: {}", result.error());
    return support::fail(result.error());
  }
  return update::to_json(*result);
}

}  // namespace commands::bodies
