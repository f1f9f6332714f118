/*
 * Looks up embedded files by key, unpacks them and names their content type; a caller finds the
 * entry first, then passes it to decompress and its key to content_type.
 */
#include "shell/assets.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include <brotli/decode.h>
#include <fmt/format.h>

namespace shell {

const EmbeddedAsset* AssetTable::find(std::string_view key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const EmbeddedAsset& a, std::string_view k) { return a.key < k; });
  // lower_bound gives the first key not less than the wanted one, which for an absent key is its
  // neighbour, hence the equality test.
  return it != entries_.end() && it->key == key ? &*it : nullptr;
}

support::Result<std::string> decompress(const EmbeddedAsset& asset) {
  std::string out(asset.size, '\0');
  std::size_t written = out.size();
  // Data beyond the recorded size makes the one-shot call ask for more output: not a success.
  BrotliDecoderResult r = BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &written,
                                                  reinterpret_cast<std::uint8_t*>(out.data()));
  // written goes in as the capacity and comes out as the bytes produced, so a stream that ends
  // early is caught too.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || written != asset.size)
    return support::fail(fmt::format("embedded asset {} is corrupt", asset.key));
  return out;
}

std::string_view content_type(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"}, {".js", "text/javascript"}, {".css", "text/css"},
      {".png", "image/png"},  {".jpg", "image/jpeg"},     {".ttf", "application/font-sfnt"},
  };
  // The match is case-sensitive: "/a.PNG" gets the fallback type.
  for (auto [ext, type] : kTypes)
    if (key.ends_with(ext)) return type;
  return "application/octet-stream";
}

}  // namespace shell
