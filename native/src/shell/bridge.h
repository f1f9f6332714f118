#pragma once
// The native end of the page's script bridge, free of any toolkit so that every host (the
// launcher's web view, the browser test host) runs calls through the same gate:
// launcher commands go straight to the dispatcher, "plugin:" commands only when the
// permission set allows them for the calling window.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.h"
#include "lib/app_handle.h"
#include "shell/permissions.h"

namespace shell {

// The page's event listeners: each listen gives a fresh id; an event reaches every id
// registered for its name.
class ListenerRegistry {
 public:
  std::uint64_t listen(std::string event);
  void unlisten(std::string_view event, std::uint64_t id);
  std::vector<std::uint64_t> ids(std::string_view event) const;
  void clear();  // the page went away

 private:
  mutable std::mutex mutex_;
  std::uint64_t next_ = 1;
  std::multimap<std::string, std::uint64_t, std::less<>> ids_;
};

// The script that hands one event to the page's listener `id`.
std::string event_script(std::string_view event, std::uint64_t id, const nlohmann::ordered_json& payload);

// What the page's bridge script gets back for a call: {"ok":..,"value":..}.
std::string reply_envelope(bool ok, std::string_view json_value);

class Bridge {
 public:
  Bridge(const permissions::ResolvedSet& permissions, commands::Dispatcher& dispatcher, ListenerRegistry& listeners,
         lib::AppHandle& app);

  // `message` is the page's {"cmd": name, "args": {...}}. The reply may come from another
  // thread (long commands); `json` is the answer or the rejection value.
  void handle(std::string_view message, const permissions::Caller& caller, commands::Reply reply);
  void call(std::string_view cmd, const nlohmann::json& args, const permissions::Caller& caller,
            commands::Reply reply);

 private:
  void plugin(std::string_view cmd, const nlohmann::json& args, const permissions::Caller& caller,
              const commands::Reply& reply);

  const permissions::ResolvedSet& permissions_;
  commands::Dispatcher& dispatcher_;
  ListenerRegistry& listeners_;
  lib::AppHandle& app_;
};

}  // namespace shell
