/*
 * Opens the wiki through the link opener and answers null once that has succeeded.
 */
#include <fmt/format.h>

#include "commands/bodies.h"
#include "config/release_config.h"
#include "config/settings.h"
#include "links/links.h"

namespace commands::bodies {

support::Result<Answer> open_wiki(Invocation& inv) {
  // Only the exact text "tr" picks /tr/wiki; "TR", "en" and an empty text get /wiki.
  const std::string url = config::join_url(config::settings::kWikiOrigin, inv.lang == "tr" ? "/tr/wiki" : "/wiki");
  if (auto opened = links::open_url(url); !opened)
    return support::fail(fmt::format("could not open the wiki: {}", opened.error()));
  return nlohmann::ordered_json(nullptr);
}

}  // namespace commands::bodies
