/*
 * Declares the function behind each command so that the dispatcher's table can point at it. There
 * are two shapes: a plain function that runs to its end on one thread, and a coroutine that can
 * give its worker back while it waits. The return type decides which alternative of Command::body
 * an entry holds, so changing it also changes how the dispatcher runs the command.
 */
#pragma once
// The bodies of the nineteen commands; each lives in bodies/<name>.cpp.
#include "commands/dispatcher.h"

namespace commands::bodies {

support::Result<Answer> check_launcher_update(Invocation&);
support::Result<Answer> apply_launcher_update(Invocation&);
asio::awaitable<support::Result<Answer>> check_for_update(Invocation&);
support::Result<Answer> server_status(Invocation&);
support::Result<Answer> patch_notes(Invocation&);
support::Result<Answer> install_update(Invocation&);
support::Result<Answer> repair_install(Invocation&);
support::Result<Answer> pause_install(Invocation&);
support::Result<Answer> launch_game(Invocation&);
asio::awaitable<support::Result<Answer>> launch_and_watch(Invocation&);
support::Result<Answer> get_status(Invocation&);
support::Result<Answer> open_wiki(Invocation&);
support::Result<Answer> launcher_version(Invocation&);
support::Result<Answer> install_paths(Invocation&);
support::Result<Answer> channel_label(Invocation&);
support::Result<Answer> open_log_dir(Invocation&);
support::Result<Answer> collect_report(Invocation&);
support::Result<Answer> send_report(Invocation&);
support::Result<Answer> installed_build(Invocation&);

}  // namespace commands::bodies
