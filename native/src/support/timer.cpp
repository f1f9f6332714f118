/*
 * Builds a timer on the awaiting coroutine's own executor; the coroutine frame holds it until the
 * wait ends.
 */
#include "support/timer.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace support {

asio::awaitable<void> wait_for(std::chrono::steady_clock::duration duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace support
