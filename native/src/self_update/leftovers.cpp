/*
 * Scans one folder, without descending into subfolders, for entries whose name length, prefix and
 * own type all fit.
 */
#include "self_update/leftovers.h"

#include <string>
#include <system_error>

namespace self_update {

std::vector<std::filesystem::path> leftover_temporaries(const std::filesystem::path& folder, std::string_view prefix,
                                                        std::filesystem::file_type type) {
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  // A folder that cannot be opened, or a step that fails, ends the loop quietly, and the entries
  // found so far are returned.
  for (auto it = std::filesystem::directory_iterator(folder, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code ignored;
    // symlink_status does not follow links, so a link to a folder is not taken for a folder.
    if (name.size() == prefix.size() + 6 && name.starts_with(prefix) && it->symlink_status(ignored).type() == type)
      found.push_back(it->path());
  }
  return found;
}

}  // namespace self_update
