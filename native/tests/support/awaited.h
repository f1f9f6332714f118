#pragma once
// Runs a coroutine of the engine to its end on a private executor and answers its result, for
// tests that call an engine function directly rather than through the dispatcher.
#include <exception>
#include <optional>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

namespace testkit {

template <class T>
T awaited(asio::awaitable<T> task) {
  asio::io_context io;
  std::optional<T> result;
  asio::co_spawn(io, std::move(task), [&](std::exception_ptr failure, T value) {
    if (failure) std::rethrow_exception(failure);
    result = std::move(value);
  });
  io.run();
  return std::move(*result);
}

}  // namespace testkit
