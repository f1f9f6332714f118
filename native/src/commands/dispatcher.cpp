/*
 * Turns a command name and a JSON payload into one call of a command body and at most one reply.
 * The name is looked up in a fixed table, the keys its entry asks for are copied into an
 * Invocation, the body runs, and its result becomes JSON text. Quick commands do all this on the
 * caller's thread before handle returns, the others on the pool, so a Reply must be callable from
 * a worker. Queued work refers to the Dispatcher's own members, which is why destruction waits for
 * it.
 */
#include "commands/dispatcher.h"

#include <array>
#include <exception>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <fmt/format.h>

#include "commands/bodies.h"

namespace commands {
namespace {

using nlohmann::json;

// The second column is a bit mask of the payload keys to read; 0 reads none. Keep the array size
// equal to the number of rows: with fewer rows it would still compile and leave an entry with an
// empty name and a null function.
constexpr std::array<Command, 19> kCommands{{
    {"check_launcher_update", 0, Kind::Long, bodies::check_launcher_update},
    {"apply_launcher_update", 0, Kind::Long, bodies::apply_launcher_update},
    {"check_for_update", 0, Kind::Long, bodies::check_for_update},
    {"server_status", 0, Kind::Long, bodies::server_status},
    {"patch_notes", 0, Kind::Long, bodies::patch_notes},
    {"install_update", 0, Kind::Long, bodies::install_update},
    {"repair_install", 0, Kind::Long, bodies::repair_install},
    {"pause_install", 0, Kind::Quick, bodies::pause_install},
    {"launch_game", kArgs, Kind::Quick, bodies::launch_game},
    {"launch_and_watch", kArgs, Kind::Long, bodies::launch_and_watch},
    {"get_status", 0, Kind::Quick, bodies::get_status},
    {"open_wiki", kLang, Kind::Quick, bodies::open_wiki},
    {"launcher_version", 0, Kind::Quick, bodies::launcher_version},
    {"install_paths", 0, Kind::Quick, bodies::install_paths},
    {"channel_label", 0, Kind::Quick, bodies::channel_label},
    {"open_log_dir", 0, Kind::Quick, bodies::open_log_dir},
    {"collect_report", kNote, Kind::Quick, bodies::collect_report},
    {"send_report", kNote | kReplyEmail, Kind::Long, bodies::send_report},
    {"installed_build", 0, Kind::Quick, bodies::installed_build},
}};

// How the JSON reader names a value it did not expect, as in its "invalid type" texts.
std::string describe(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case json::value_t::number_float: return fmt::format("floating point `{}`", value.get<double>());
    case json::value_t::string:
      // dump adds the quotes and escapes; the replace handler puts U+FFFD in place of invalid
      // UTF-8, where the default one would throw.
      return fmt::format("string {}", value.dump(-1, ' ', false, json::error_handler_t::replace));
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid_type(const json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}

std::string missing_key(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

// For open_wiki with the number 5 under lang the full text is: invalid args `lang` for command
// `open_wiki`: invalid type: integer `5`, expected a string.
std::string invalid_args(std::string_view command, std::string_view key, std::string_view error) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, error);
}

// A payload that is not an object has no keys, so it ends in the missing-key text. The pointer
// leads into payload and is valid only as long as that is.
const json* lookup(const json& payload, std::string_view key) {
  if (!payload.is_object()) return nullptr;
  auto it = payload.find(key);
  return it == payload.end() ? nullptr : &*it;
}

support::Result<std::string> required_string(const Command& cmd, const json& payload, std::string_view key) {
  const json* value = lookup(payload, key);
  if (!value) return support::fail(missing_key(cmd.name, key));
  if (!value->is_string()) return support::fail(invalid_args(cmd.name, key, invalid_type(*value, "a string")));
  return value->get<std::string>();
}

// Fills the invocation's arguments, in the order of the keys.
support::Result<void> take_arguments(const Command& cmd, const json& payload, Invocation& inv) {
  // Each bit is tested on its own, so an entry can ask for several keys: send_report has 4 | 8 =
  // 12 and takes both note and replyEmail. The first bad key ends the reading.
  if (cmd.keys & kArgs) {
    const json* value = lookup(payload, "args");
    if (!value) return support::fail(missing_key(cmd.name, "args"));
    if (!value->is_array()) return support::fail(invalid_args(cmd.name, "args", invalid_type(*value, "a sequence")));
    for (const json& item : *value) {
      if (!item.is_string()) return support::fail(invalid_args(cmd.name, "args", invalid_type(item, "a string")));
      inv.args.push_back(item.get<std::string>());
    }
  }
  if (cmd.keys & kLang) inv.lang = TRY(required_string(cmd, payload, "lang"));
  if (cmd.keys & kNote) inv.note = TRY(required_string(cmd, payload, "note"));
  if (cmd.keys & kReplyEmail) {
    const json* value = lookup(payload, "replyEmail");
    // The one optional key: absent and null both leave reply_email empty, and only another
    // non-string type is rejected.
    if (value && !value->is_null()) {
      if (!value->is_string())
        return support::fail(invalid_args(cmd.name, "replyEmail", invalid_type(*value, "a string")));
      inv.reply_email = value->get<std::string>();
    }
  }
  return {};
}

// Rejections are JSON too, so an error text is quoted and escaped before it goes to the Reply.
std::string as_json_string(std::string_view text) {
  return json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

void answer(support::Result<Answer> result, const Reply& reply) {
  if (!result) {
    reply(false, as_json_string(result.error()));
    return;
  }
  if (!result->has_value()) return;  // restarting: never answered
  std::string text;
  // This dump keeps the strict default handler, so invalid UTF-8 in an answer throws; the catch
  // turns that into a rejection and the caller still gets its reply.
  try {
    text = (*result)->dump();
  } catch (const json::exception& e) {
    reply(false, as_json_string(e.what()));
    return;
  }
  reply(true, std::move(text));
}

// The body runs only after its arguments have been taken, so a bad payload has no side effects
// from the command.
void run_and_answer(const Command& cmd, Body body, Invocation& inv, const json& payload, const Reply& reply) {
  if (auto taken = take_arguments(cmd, payload, inv); !taken) {
    reply(false, as_json_string(taken.error()));
    return;
  }
  answer(body(inv), reply);
}

// The task owns the call and its answer for the whole of the command, waits included.
asio::awaitable<void> run_and_answer(const Command* cmd, WaitingBody body, Invocation inv, json payload, Reply reply) {
  if (auto taken = take_arguments(*cmd, payload, inv); !taken) {
    reply(false, as_json_string(taken.error()));
    co_return;
  }
  answer(co_await body(inv), reply);
}

}  // namespace

// Defined here so that the header needs no thread pool include.
struct Dispatcher::Pool {
  explicit Pool(std::size_t workers) : pool(workers) {}
  asio::thread_pool pool;
};

std::span<const Command> command_table() { return kCommands; }

// The result points into the static table and stays valid for the whole run, so queued work may
// keep it.
const Command* find_command(std::string_view name) {
  for (const Command& cmd : kCommands)
    if (cmd.name == name) return &cmd;
  return nullptr;
}

std::string not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

Dispatcher::Dispatcher(lib::AppHandle& app, lib::CancelFlag cancel, Services services, std::size_t workers)
    : app_(app), cancel_(std::move(cancel)), services_(std::move(services)),
      pool_(std::make_unique<Pool>(workers)) {}

// Tasks use app_ and services_ by reference, so they must end before the members are destroyed.
Dispatcher::~Dispatcher() { join(); }

void Dispatcher::join() {
  if (pool_) pool_->pool.join();
}

bool Dispatcher::handle(std::string_view name, const json& payload, Reply reply) {
  const Command* cmd = find_command(name);
  if (!cmd) return false;
  // The flag handle is copied, but app_ and services_ are held by reference. The four empty values
  // are filled later by take_arguments.
  Invocation inv{app_, cancel_, services_, {}, {}, {}, {}};
  // Tested before kind: a waiting body goes to the pool whatever its entry's kind says.
  if (const WaitingBody* waiting = std::get_if<WaitingBody>(&cmd->body)) {
    // The payload is copied into the task because the caller's reference need not outlive this
    // call.
    asio::co_spawn(pool_->pool, run_and_answer(cmd, *waiting, std::move(inv), payload, std::move(reply)),
                   [](std::exception_ptr failure) {
                     // An exception that escapes the command arrives here; without the rethrow it
                     // would vanish unnoticed.
                     if (failure) std::rethrow_exception(failure);
                   });
    return true;
  }
  const Body body = std::get<Body>(cmd->body);
  // The reply, if there is one, has been given by the time handle returns, so a slow body here
  // would hold up the caller.
  if (cmd->kind == Kind::Quick) {
    run_and_answer(*cmd, body, inv, payload, reply);
    return true;
  }
  // mutable because the body takes a non-const Invocation, while a lambda's copies are const by
  // default.
  asio::post(pool_->pool, [cmd, body, inv = std::move(inv), payload, reply = std::move(reply)]() mutable {
    run_and_answer(*cmd, body, inv, payload, reply);
  });
  return true;
}

}  // namespace commands
