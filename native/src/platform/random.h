#pragma once
#include <span>

namespace platform {

// Fills `out` from the operating system's random source; false when it cannot.
bool os_random(std::span<unsigned char> out);

}  // namespace platform
