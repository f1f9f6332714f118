#pragma once
// How system values appear inside messages.
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Bytes as text, every sequence that is not valid UTF-8 replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// A path in its display form (lossy UTF-8 of its bytes).
std::string display(const std::filesystem::path& path);

// The system's description of an errno value followed by " (os error {code})".
std::string os_error(int code);

}  // namespace platform
