#include "commands/bodies.h"

namespace commands::bodies {

// Does not wait: a running install notices the flag before its next blob or body piece.
support::Result<Answer> pause_install(Invocation& inv) {
  inv.cancel->store(true);
  return Answer(nlohmann::ordered_json(nullptr));
}

}  // namespace commands::bodies
