#include "platform/runtime_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "platform/text.h"

namespace platform {
namespace fs = std::filesystem;

#ifdef __APPLE__

support::Result<fs::path> runtime_dir() { return fs::path("/tmp"); }

#else

namespace {

// The temporary folder is shared by every user: whoever creates the name first owns it, so a
// folder found there is used only when it is plainly ours and closed to everyone else.
support::Result<fs::path> private_temp_folder() {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  const fs::path folder = base / fmt::format("quorvander-{}", geteuid());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return support::fail(fmt::format("could not create the runtime folder {}: {}", display(folder), os_error(errno)));
  struct stat st{};
  if (::lstat(folder.c_str(), &st) != 0)
    return support::fail(fmt::format("could not read the runtime folder {}: {}", display(folder), os_error(errno)));
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid())
    return support::fail(fmt::format("the runtime folder {} is not a folder of this user", display(folder)));
  if ((st.st_mode & 077) != 0)
    return support::fail(fmt::format("the runtime folder {} is open to other users (mode {:o})", display(folder),
                                     st.st_mode & 07777));
  return folder;
}

}  // namespace

support::Result<fs::path> runtime_dir() {
  if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir == '/') return fs::path(dir);
  return private_temp_folder();
}

#endif

}  // namespace platform
