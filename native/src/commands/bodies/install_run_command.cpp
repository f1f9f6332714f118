#include "commands/bodies/install_run_command.h"

#include "log/log.h"
#include "update/run.h"

namespace commands::bodies {

support::Result<Answer> run_install(Invocation& inv, std::string_view label, bool force_verify) {
  // A pause asked for before this command does not apply to it.
  inv.cancel->store(false);
  lib::AppHandle& app = inv.app;
  auto sink = [&app](const update::ProgressEvent& event) { app.emit("install-progress", update::to_json(event)); };
  auto outcome = update::run(sink, inv.cancel, force_verify);
  if (!outcome) {
    logging::warn("app_lib", "{} failed: {}", label, outcome.error());
    return support::fail(outcome.error());
  }
  return Answer(update::to_json(*outcome));
}

}  // namespace commands::bodies
