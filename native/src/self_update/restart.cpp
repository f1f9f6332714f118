/*
 * Swaps the process image with execv and falls back to the kept bundle when that fails. After a
 * first failure the bundle is worked out from the path of `program`, the previous bundle is put
 * back, and the same path and `argv` are tried once more.
 */
#include "self_update/restart.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

#include "log/log.h"
#include "platform/app_bundle.h"
#include "platform/spawn_clean.h"
#include "platform/text.h"
#include "self_update/kept_bundle.h"

namespace self_update {
namespace {

constexpr std::string_view kLogTarget = "quor_self_update";

// Answers only on failure, with its errno.
int exec_clean(const std::filesystem::path& program, char* const argv[]) {
  // A successful exec drops whatever stdio still buffers, so it is written out first.
  std::fflush(nullptr);
  // A failure here is only logged: the restart goes on, though some descriptors may then stay open
  // in the new program.
  if (int failed = platform::close_on_exec_but_stdio(); failed != 0)
    logging::warn(kLogTarget, "could not mark every descriptor close-on-exec: {}", platform::os_error(failed));
  ::execv(program.c_str(), argv);
  return errno;
}

}  // namespace

std::string restart_as(const std::filesystem::path& program, char* const argv[]) {
  const int failed = exec_clean(program, argv);
  logging::error(kLogTarget, "could not start the new launcher {}: {}; putting the previous one back",
                 platform::display(program), platform::os_error(failed));
  auto bundle = platform::bundle_of_program(program);
  if (!bundle) return bundle.error();
  // Without the previous bundle in place a second exec would have nothing better to start, so the
  // error ends the attempt.
  if (auto back = put_previous_back(*bundle); !back) {
    logging::error(kLogTarget, "{}", back.error());
    return back.error();
  }
  logging::info(kLogTarget, "the previous launcher is back in {}; starting it", platform::display(*bundle));
  const int again = exec_clean(program, argv);
  return fmt::format("could not restart as {}: {}", platform::display(program), platform::os_error(again));
}

}  // namespace self_update
