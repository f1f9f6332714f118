/*
 * Both public functions only build an argument list; start_opener finds the desktop's tool, spawns
 * it and turns an errno into text.
 */
#include "platform/opener.h"

#include <cerrno>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/text.h"

namespace platform {
namespace {

#ifdef __APPLE__
constexpr std::string_view kOpener = "open";
#else
constexpr std::string_view kOpener = "xdg-open";
#endif

support::Result<void> start_opener(std::vector<std::string> args) {
  auto tool = find_on_path(kOpener);
  if (!tool) return support::fail(os_error(ENOENT));
  // Success means the tool was started: its exit status is not looked at here.
  auto started = spawn({.program = *tool, .args = std::move(args), .working_dir = std::nullopt, .null_stdio = false});
  if (!started) return support::fail(os_error(started.error()));
  return {};
}

}  // namespace

support::Result<void> open_with_desktop(std::string_view target) { return start_opener({std::string(target)}); }

support::Result<void> reveal_in_desktop(const std::filesystem::path& file) {
#ifdef __APPLE__
  return start_opener({"-R", file.native()});
#else
  std::filesystem::path folder = file.parent_path();
  // A bare name such as notes.txt has an empty parent, which means the working folder.
  if (folder.empty()) folder = ".";
  return start_opener({folder.native()});
#endif
}

}  // namespace platform
