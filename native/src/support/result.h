#pragma once
// Errors are values: every fallible operation answers Result<T>.
#include <expected>
#include <string>
#include <utility>

namespace support {

// The plain error of the Parts that speak of "a message": the text that reaches the caller.
using Message = std::string;

template <class T, class E = Message>
using Result = std::expected<T, E>;

inline std::unexpected<Message> fail(Message text) { return std::unexpected<Message>(std::move(text)); }

}  // namespace support

// Propagates the error of an expression yielding std::expected; evaluates to its value.
#define TRY(expr)                                                             \
  __extension__({                                                                          \
    auto&& try_result_ = (expr);                                              \
    if (!try_result_) return std::unexpected(std::move(try_result_).error()); \
    std::move(try_result_).value();                                           \
  })

// Same, for expressions yielding std::expected<void, E>.
#define TRY_VOID(expr)                                                        \
  do {                                                                        \
    auto&& try_result_ = (expr);                                              \
    if (!try_result_) return std::unexpected(std::move(try_result_).error()); \
  } while (0)
