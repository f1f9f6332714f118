/*
 * Hands reports and folders to the desktop's opener, discarding the outcome of reveal and
 * returning that of open_folder.
 */
#include "report/desktop.h"

#include "platform/opener.h"

namespace report {

void reveal(const std::filesystem::path& file) { (void)platform::reveal_in_desktop(file); }

support::Result<void> open_folder(const std::filesystem::path& folder) {
  return platform::open_with_desktop(folder.native());
}

}  // namespace report
