/*
 * Saves a diagnostics report on disk, packs it into a JSON body and posts it to the support
 * service. The file is saved before the upload, so a failed post still leaves it to fall back on
 * and is reported inside SentReport; a failure in an earlier step ends the call with an error
 * instead.
 */
#include "config/locations.h"
#include "config/release_config.h"
#include "platform/text.h"
#include "report/collect.h"
#include "report/desktop.h"
#include "report/install_id.h"
#include "report/installed_build.h"
#include "report/upload.h"

namespace report {

support::Result<SentReport> send(lib::AppHandle& app, std::string_view note,
                                 const std::optional<std::string>& reply_email) {
  auto log_dir = app.app_log_dir();
  const std::optional<std::filesystem::path> launcher_logs =
      log_dir ? std::optional<std::filesystem::path>(*log_dir) : std::nullopt;
  CollectedReport saved = TRY(collect_text(note, launcher_logs, config::player_log_dir()));

  const std::filesystem::path root = TRY(config::install_root());
  const std::string id = install_id(root);
  std::optional<std::string> game_version;
  // Without a recognised build game_version stays unset, and upload_body then leaves its key out.
  if (auto build = installed_build(root)) game_version = build->version;

  const std::string body = TRY(upload_body(id, game_version, note, reply_email, saved.text));
  auto outcome = post_report(config::join_url(config::auth_base(), "/support/launcher-reports"), body);

  SentReport sent{platform::display(saved.path), std::nullopt, std::nullopt};
  if (outcome) {
    sent.ticket_code = *outcome;
  } else {
    sent.error = outcome.error();
    reveal(saved.path);
  }
  return sent;
}

}  // namespace report
