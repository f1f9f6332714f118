/*
 * Sends the note, with the reply address if one was given, and answers with the upload's result as
 * JSON.
 */
#include "commands/bodies.h"
#include "report/upload.h"

namespace commands::bodies {

support::Result<Answer> send_report(Invocation& inv) {
  return report::to_json(TRY(report::send(inv.app, inv.note, inv.reply_email)));
}

}  // namespace commands::bodies
