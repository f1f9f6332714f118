/*
 * Maps between a launcher program and the application bundle folder that holds it, and finds the
 * running program's path. bundle_of_program and program_in_bundle are opposite directions of one
 * layout rule, so a change to one needs the same change in the other. Both work on the path text
 * alone and do not look at the disk.
 */
#include "platform/app_bundle.h"

#include <system_error>

#include <fmt/format.h>

#include "platform/text.h"

namespace platform {
namespace {

// A bundle is never the root folder, nor a name without a folder around it.
bool is_bundle_folder(const std::filesystem::path& folder) {
  return !folder.empty() && folder != folder.root_path() && folder.has_filename();
}

}  // namespace

support::Result<std::filesystem::path> bundle_of_program(const std::filesystem::path& program, Desktop desktop) {
  const std::filesystem::path folder = program.parent_path();
  if (desktop == Desktop::MacOS) {
    const std::filesystem::path contents = folder.parent_path();
    // "/Applications/X.app/Contents/MacOS/x" gives "/Applications/X.app"; the folder's extension
    // is not tested.
    if (folder.filename() == "MacOS" && contents.filename() == "Contents" && is_bundle_folder(contents.parent_path()))
      return contents.parent_path();
    return support::fail(fmt::format("the launcher at {} is not inside an application bundle (Contents/MacOS)",
                                     display(program)));
  }
  // Elsewhere the folder must share the program's name: "/opt/x/x" gives "/opt/x", while
  // "/usr/bin/x" is refused.
  if (program.has_filename() && folder.filename() == program.filename() && is_bundle_folder(folder)) return folder;
  return support::fail(fmt::format(
      "the launcher at {} is not inside an application bundle (a folder named like the program)", display(program)));
}

std::filesystem::path program_in_bundle(const std::filesystem::path& bundle, const std::filesystem::path& name,
                                        Desktop desktop) {
  if (desktop == Desktop::MacOS) return bundle / "Contents" / "MacOS" / name;
  const std::filesystem::path folder = bundle.has_filename() ? bundle : bundle.parent_path();  // "x/" is "x"
  // `name` is not used here, because the program takes its name from the folder.
  return folder / folder.filename();
}

support::Result<std::filesystem::path> own_program() {
  std::error_code ec;
  // On Linux this link points to the running executable, whatever the working directory or
  // argv[0].
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return support::fail(fmt::format("could not find the launcher's own program path: {}", os_error(ec.value())));
  return program;
}

}  // namespace platform
