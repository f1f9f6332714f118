#pragma once
// Entries picked out of a manifest's lists, as pointers into them: a plan never copies a
// release's entries, so the manifest outlives every selection made from it.
#include <span>
#include <vector>

#include "manifest/manifest.h"

namespace install {

using Selection = std::vector<const manifest::FileEntry*>;

// Every entry of a list, in list order.
inline Selection select_all(std::span<const manifest::FileEntry> entries) {
  Selection all;
  all.reserve(entries.size());
  for (const manifest::FileEntry& e : entries) all.push_back(&e);
  return all;
}

}  // namespace install
