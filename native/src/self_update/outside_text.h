#pragma once
// Texts from the update server (a version, a date, an error that quotes the document) are
// shortened before they reach a log line or an error, so that a hostile document cannot flood
// the log and push its rotated history out.
#include <cstddef>
#include <string>
#include <string_view>

namespace self_update {

// A semantic version with pre-release and build parts.
inline constexpr std::size_t kVersionBytes = 80;
// An RFC 3339 date-time with a fraction and an offset.
inline constexpr std::size_t kDateBytes = 48;
// A platform key such as darwin-x86_64-app.
inline constexpr std::size_t kKeyBytes = 64;
// An error text: a reason with a URL or two.
inline constexpr std::size_t kErrorBytes = 600;

// `text` itself when it fits in `bound` bytes, else its first bytes up to a character boundary
// followed by a mark that says it was cut and how long it was.
std::string shorten(std::string_view text, std::size_t bound);

}  // namespace self_update
