#include "update/human_bytes.h"

#include <cstdio>

namespace update {

std::string human_bytes(std::uint64_t bytes) {
  // printf rounds the double's exact value to the nearest decimal, ties to even, which is the
  // rounding the player's figures are defined by (2,500 B is "2 KB").
  const double b = static_cast<double>(bytes);
  char text[64];
  if (bytes < 1'000) {
    std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
  } else if (bytes < 1'000'000) {
    std::snprintf(text, sizeof text, "%.0f KB", b / 1e3);
  } else if (bytes < 1'000'000'000) {
    std::snprintf(text, sizeof text, "%.1f MB", b / 1e6);
  } else {
    std::snprintf(text, sizeof text, "%.1f GB", b / 1e9);
  }
  return text;
}

}  // namespace update
