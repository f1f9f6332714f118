// The path rule must never hand back a path that climbs out of the folder it is joined under.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "manifest/manifest.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto safe = manifest::safe_relative_path(input);
  if (!safe) return 0;
  const std::string& path = *safe;
  check(!path.empty() && path.size() <= input.size());
  check(path.front() != '/' && path.back() != '/');
  check(path.find('\0') == std::string::npos && path.find('\\') == std::string::npos);
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view piece = std::string_view(path).substr(start, end - start);
    check(!piece.empty() && piece != "." && piece != "..");
    start = end + 1;
  }
  // Normalised once is normalised for good, and joining stays below the base.
  check(manifest::safe_relative_path(path) == path);
  const std::filesystem::path base("/install/content");
  const std::string joined = (base / path).lexically_normal().string();
  check(joined.starts_with("/install/content/"));
  return 0;
}
