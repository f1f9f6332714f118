#pragma once
// Waiting inside a long command: the command's coroutine is suspended on a timer of the
// executor it runs on, so the worker thread serves other commands meanwhile.
#include <chrono>

#include <asio/awaitable.hpp>

namespace support {

asio::awaitable<void> wait_for(std::chrono::steady_clock::duration duration);

}  // namespace support
