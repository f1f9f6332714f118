#pragma once
#include <cstdint>
#include <string>

namespace update {

// Sizes in decimal units: "999 B", "2 KB", "1.2 MB", "1.1 GB".
std::string human_bytes(std::uint64_t bytes);

}  // namespace update
