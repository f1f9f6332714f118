#include "self_update/bundle.h"

#include <system_error>

#include <fmt/format.h>

#include "platform/text.h"

namespace self_update {

support::Result<std::filesystem::path> bundle_of_program(const std::filesystem::path& program) {
  std::filesystem::path macos = program.parent_path();
  std::filesystem::path contents = macos.parent_path();
  if (macos.filename() != "MacOS" || contents.filename() != "Contents" || contents.parent_path().empty() ||
      contents.parent_path() == contents.root_path())
    return support::fail(fmt::format("the launcher at {} is not inside an application bundle (Contents/MacOS)",
                                     platform::display(program)));
  return contents.parent_path();
}

support::Result<std::filesystem::path> running_bundle() {
  std::error_code ec;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec)
    return support::fail(fmt::format("could not find the launcher's own program path: {}",
                                     platform::os_error(ec.value())));
  return bundle_of_program(program);
}

}  // namespace self_update
