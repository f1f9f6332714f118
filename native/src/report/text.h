#pragma once
// Cutting UTF-8 text without splitting a character.
#include <cstddef>
#include <string_view>

namespace report {

// The longest start of valid UTF-8 `text` holding at most `count` code points.
std::string_view first_code_points(std::string_view text, std::size_t count);

// The largest character boundary of valid UTF-8 `text` at or below `at` / at or above `at`.
std::size_t boundary_at_or_before(std::string_view text, std::size_t at);
std::size_t boundary_at_or_after(std::string_view text, std::size_t at);

}  // namespace report
