/*
 * Fetches the patch notes, parses them and answers with them as JSON, or with null when either
 * step fails.
 */
#include "commands/bodies.h"
#include "config/release_config.h"
#include "notes/notes.h"
#include "log/log.h"

namespace commands::bodies {

// Never fails: notes that cannot be had keep the panel hidden.
support::Result<Answer> patch_notes(Invocation&) {
  const std::string url = config::ReleaseConfig::from_env().notes_url();
  auto body = notes::fetch(url);
  if (!body) {
    logging::info("app_lib::notes", "patch notes: none to show ({})", body.error());
    return nlohmann::ordered_json(nullptr);
  }
  auto releases = notes::parse(*body);
  // Notes that arrived but cannot be parsed are logged as a warning, while a failed fetch counts
  // as ordinary and is logged as info.
  if (!releases) {
    logging::warn("app_lib::notes", "patch notes at {} are not usable, so the panel stays hidden: {}", url,
                     releases.error());
    return nlohmann::ordered_json(nullptr);
  }
  return notes::to_json(*releases);
}

}  // namespace commands::bodies
