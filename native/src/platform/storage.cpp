/*
 * Finds out from sysfs whether a path's disk rotates. storage_of takes the device number from
 * stat, storage_of_device turns it into a sysfs folder, and read_rotational interprets the flag
 * found there. A step that fails gives Unknown, not an error.
 */
#include "platform/storage.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <string>
#include <system_error>

#include <fmt/format.h>

#include "platform/fd.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

Storage read_rotational(const fs::path& file) {
  auto text = read_whole_file(file);
  if (!text) return Storage::Unknown;
  if (*text == "0\n" || *text == "0") return Storage::NotRotational;
  if (*text == "1\n" || *text == "1") return Storage::Rotational;
  return Storage::Unknown;
}

}  // namespace

Storage storage_of_device(dev_t device, const fs::path& sys_dev_block) {
  std::error_code ec;
  // The entry is a symbolic link, and resolving it makes the parent folder meaningful: "8:1" may
  // lead to .../sda/sda1, whose parent is the disk sda.
  const fs::path node = fs::canonical(sys_dev_block / fmt::format("{}:{}", major(device), minor(device)), ec);
  if (ec) return Storage::Unknown;
  // A partition has no queue of its own; the disk it lies on is the folder above it.
  if (fs::exists(node / "partition", ec)) return read_rotational(node.parent_path() / "queue/rotational");
  return read_rotational(node / "queue/rotational");
}

Storage storage_of(const fs::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return Storage::Unknown;
  return storage_of_device(st.st_dev, "/sys/dev/block");
}

}  // namespace platform
