/*
 * Awaits the update check and answers with its result as JSON; a failure is logged and its text
 * becomes the rejection.
 */
#include "commands/bodies.h"
#include "log/log.h"
#include "update/check.h"

namespace commands::bodies {

asio::awaitable<support::Result<Answer>> check_for_update(Invocation&) {
  auto result = co_await update::check();
  if (!result) {
    logging::warn("app_lib", "check failed: {}", result.error());
    co_return support::fail(result.error());
  }
  co_return update::to_json(*result);
}

}  // namespace commands::bodies
