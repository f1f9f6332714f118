#pragma once
// What install_update and repair_install share: clear the pause, run, log a failure.
#include <string_view>

#include "commands/dispatcher.h"

namespace commands::bodies {

support::Result<Answer> run_install(Invocation& inv, std::string_view label, bool force_verify);

}  // namespace commands::bodies
