/*
 * Launches the game with the caller's arguments, awaits the outcome as a coroutine and answers
 * with it as JSON.
 */
#include "commands/bodies.h"
#include "game/watch.h"

namespace commands::bodies {

asio::awaitable<support::Result<Answer>> launch_and_watch(Invocation& inv) {
  auto outcome = co_await game::launch_and_watch(inv.app, inv.args);
  if (!outcome) co_return std::unexpected(outcome.error());
  co_return game::to_json(*outcome);
}

}  // namespace commands::bodies
