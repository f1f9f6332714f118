#pragma once
// The application bundle: the folder an application is delivered as and replaced as a whole
// when it updates itself, and its program inside it.
#include <filesystem>

#include "platform/desktop.h"
#include "support/result.h"

namespace platform {

// The bundle that holds `program`. macOS: <bundle>/Contents/MacOS/<program>. Linux: a folder
// named like the program it holds, <bundle>/<name> with <bundle> itself called <name>, so that
// a program among others (in ~/bin or /usr/bin) is never taken for one.
support::Result<std::filesystem::path> bundle_of_program(const std::filesystem::path& program,
                                                         Desktop desktop = kDesktop);

// The program called `name` inside `bundle`: <bundle>/Contents/MacOS/<name> on macOS; on Linux
// the program is named like its folder, whatever `name` says.
std::filesystem::path program_in_bundle(const std::filesystem::path& bundle, const std::filesystem::path& name,
                                        Desktop desktop = kDesktop);

// This process's program file, as the system resolved it when it started the process.
support::Result<std::filesystem::path> own_program();

}  // namespace platform
