#pragma once
// The interface's files as the build embeds them: each one Brotli-compressed under its URL
// path. The table itself is generated from ui/dist (embed-assets); this is how it is read.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "support/result.h"

namespace shell {

struct EmbeddedAsset {
  std::string_view key;  // "/index.html", "/assets/index-XXXXXXXX.js"
  std::span<const unsigned char> brotli;
  std::size_t size;  // bytes after decompression
};

class AssetTable {
 public:
  // `sorted` must be ordered by key; the generator writes it so.
  constexpr explicit AssetTable(std::span<const EmbeddedAsset> sorted) : entries_(sorted) {}

  const EmbeddedAsset* find(std::string_view key) const;
  std::span<const EmbeddedAsset> entries() const { return entries_; }

 private:
  std::span<const EmbeddedAsset> entries_;
};

// The decompressed bytes; fails when the stored data does not decompress to the recorded size.
support::Result<std::string> decompress(const EmbeddedAsset& asset);

// The content type the web view gets for a key, by its extension.
std::string_view content_type(std::string_view key);

}  // namespace shell
