/*
 * Answers with the channel label, worked out from the environment on each call, or JSON null when
 * there is none.
 */
#include "commands/bodies.h"
#include "config/release_config.h"

namespace commands::bodies {

support::Result<Answer> channel_label(Invocation&) {
  auto label = config::ReleaseConfig::from_env().channel_label();
  return label ? nlohmann::ordered_json(*label) : nlohmann::ordered_json(nullptr);
}

}  // namespace commands::bodies
