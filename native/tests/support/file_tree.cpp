/*
 * Writes files and scripts with chosen permission bits and reads such bits back.
 */
#include "support/file_tree.h"

#include <sys/stat.h>

#include <string>

#include "support/scratch_dir.h"

namespace testkit {

void put_file(const std::filesystem::path& file, std::string_view bytes, std::filesystem::perms mode) {
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  write_file(file, bytes);
  // Set after the write, so the umask does not trim the mode and a read-only mode cannot block the
  // writing.
  std::filesystem::permissions(file, mode);
}

void put_script(const std::filesystem::path& file, std::string_view body) {
  put_file(file, "#!/bin/sh\n" + std::string(body) + "\n", std::filesystem::perms::owner_all);
}

unsigned permission_bits_of(const std::filesystem::path& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace testkit
