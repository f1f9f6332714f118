// Fuzzes the strict JSON reader through the manifest's record tables (no signature involved).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "manifest/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto parsed = manifest::parse_manifest_json(bytes);
  if (!parsed) {
    // Every fault names its place.
    if (parsed.error().find(" at line ") == std::string::npos) std::abort();
    return 0;
  }
  auto again = manifest::parse_manifest_json(manifest::to_compact_json(*parsed));
  if (!again || *again != *parsed) std::abort();
  return 0;
}
