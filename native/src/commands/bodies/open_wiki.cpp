#include "commands/bodies.h"

namespace commands::bodies {

support::Result<Answer> open_wiki(Invocation&) { return support::fail("command open_wiki is not built yet"); }

}  // namespace commands::bodies
