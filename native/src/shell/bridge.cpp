/*
 * Takes a page's JSON message through to an answer and keeps the list of the page's event
 * listeners. Bridge::handle parses the text, call decides whether the caller may run the command,
 * and then either plugin answers it here or the dispatcher takes it over. Answers leave through
 * the reply callback as a success flag and JSON text, which reply_envelope wraps for the page.
 * Events go the other way: the registry supplies listener ids and event_script builds one script
 * for each.
 */
#include "shell/bridge.h"

#include <fmt/format.h>

namespace shell {
namespace {

using nlohmann::json;

std::string text_value(std::string_view text) {
  // Quotes and escapes the text as one line of ASCII JSON; invalid UTF-8 is replaced, since the
  // default handler would throw while an error is being reported.
  return json(std::string(text)).dump(-1, ' ', true, json::error_handler_t::replace);
}

void reject(const commands::Reply& reply, std::string_view text) { reply(false, text_value(text)); }

}  // namespace

std::uint64_t ListenerRegistry::listen(std::string event) {
  std::lock_guard lock(mutex_);
  // Ids are unique across event names, and clear does not reset the counter, so a late unlisten
  // from an earlier page cannot hit a new page's listener.
  std::uint64_t id = next_++;
  ids_.emplace(std::move(event), id);
  return id;
}

void ListenerRegistry::unlisten(std::string_view event, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto [first, last] = ids_.equal_range(event);
  for (auto it = first; it != last; ++it) {
    if (it->second == id) {
      // Erasing invalidates the iterator, so the loop must end here. An id that is not registered
      // under this event changes nothing.
      ids_.erase(it);
      return;
    }
  }
}

std::vector<std::uint64_t> ListenerRegistry::ids(std::string_view event) const {
  std::lock_guard lock(mutex_);
  // The caller gets a copy in order of registration and can run scripts from it without holding
  // the lock.
  std::vector<std::uint64_t> out;
  auto [first, last] = ids_.equal_range(event);
  for (auto it = first; it != last; ++it) out.push_back(it->second);
  return out;
}

void ListenerRegistry::clear() {
  std::lock_guard lock(mutex_);
  ids_.clear();
}

std::string event_script(std::string_view event, std::uint64_t id, const nlohmann::ordered_json& payload) {
  // ASCII-only JSON is also a valid script literal: nothing in it can end the expression.
  nlohmann::ordered_json detail = {{"event", std::string(event)}, {"id", id}, {"payload", payload}};
  return fmt::format("window.dispatchEvent(new CustomEvent(\"quor:event\", {{detail: {}}}));",
                     detail.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace));
}

std::string reply_envelope(bool ok, std::string_view json_value) {
  // The value is inserted as it stands, so it must already be JSON: false with "gone" in quotes
  // gives {"ok":false,"value":"gone"}.
  return fmt::format("{{\"ok\":{},\"value\":{}}}", ok ? "true" : "false", json_value);
}

Bridge::Bridge(const permissions::ResolvedSet& permissions, commands::Dispatcher& dispatcher,
               ListenerRegistry& listeners, lib::AppHandle& app)
    : permissions_(permissions), dispatcher_(dispatcher), listeners_(listeners), app_(app) {}

void Bridge::handle(std::string_view message, const permissions::Caller& caller, commands::Reply reply) {
  // With exceptions turned off, malformed text comes back as a discarded value and is rejected
  // like any other wrong shape.
  json parsed = json::parse(message, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string()) {
    reject(reply, "invalid bridge message: expected {\"cmd\": string, \"args\": object}");
    return;
  }
  json args = parsed.contains("args") ? parsed["args"] : json::object();
  call(parsed["cmd"].get<std::string>(), args, caller, std::move(reply));
}

void Bridge::call(std::string_view cmd, const json& args, const permissions::Caller& caller,
                  commands::Reply reply) {
  // The launcher's own commands are outside the permission set, so a page that is not ours
  // (navigated to, or framed) must not reach them either.
  if (!caller.local) {
    reject(reply, fmt::format("{} refused: the calling page is not the launcher's own content", cmd));
    return;
  }
  // This check runs before the split below, so plugin and launcher commands both have to pass it.
  if (auto allowed = permissions::check(permissions_, cmd, caller); !allowed) {
    reject(reply, allowed.error());
    return;
  }
  if (permissions::is_plugin_command(cmd)) {
    plugin(cmd, args, caller, reply);
    return;
  }
  // A false result means the command was not taken, and the rejection here is then its one answer.
  if (!dispatcher_.handle(cmd, args, reply)) reject(reply, commands::not_found_text(cmd));
}

void Bridge::plugin(std::string_view cmd, const json& args, const permissions::Caller& caller,
                    const commands::Reply& reply) {
  // Gives null for arguments that are not an object and for a missing, non-string or empty value.
  // The pointer leads into args, so it must not be kept after this call.
  auto text_arg = [&](const char* key) -> const json* {
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    return it != args.end() && it->is_string() && !it->get_ref<const std::string&>().empty() ? &*it : nullptr;
  };
  if (cmd == "plugin:event|listen") {
    const json* event = text_arg("event");
    if (!event) return reject(reply, fmt::format("{} needs a non-empty string `event`", cmd));
    reply(true, std::to_string(listeners_.listen(event->get<std::string>())));
    return;
  }
  if (cmd == "plugin:event|unlisten") {
    const json* event = text_arg("event");
    auto id = args.is_object() ? args.find("id") : args.end();
    // Only a non-negative integer counts as an id: -1 and 1.0 are both refused.
    if (!event || id == args.end() || !id->is_number_unsigned())
      return reject(reply, fmt::format("{} needs a string `event` and a listener `id`", cmd));
    listeners_.unlisten(event->get_ref<const std::string&>(), id->get<std::uint64_t>());
    reply(true, "null");
    return;
  }
  if (cmd == "plugin:window|is_minimized") {
    auto window = app_.get_window(caller.window);
    if (!window) return reject(reply, fmt::format("window {} not found", caller.window));
    auto minimized = window->is_minimized();
    if (!minimized) return reject(reply, minimized.error());
    reply(true, *minimized ? "true" : "false");
    return;
  }
  // Passing the permission check is not enough: a plugin command with no branch above ends here.
  reject(reply, fmt::format("{} is not available in this launcher", cmd));
}

}  // namespace shell
