/*
 * Makes one GET request and boils the body down to a reachable flag, a maintenance flag and an
 * optional message, which to_json turns into the answer. A default ServerStatus stands for each
 * failure on the way.
 */
#include "update/server_status.h"

#include "config/release_config.h"
#include "http/client.h"

namespace update {

ServerStatus server_status() {
  const std::string url = config::join_url(config::auth_base(), "version");
  auto client = http::http_client(10);
  if (!client) return {};
  auto response = client->fetch(http::Request::get(url)
                                    .failing_on_status()
                                    .refusing_redirects("the service API")
                                    .capped_at(kMaxStatusBytes, "the status document"));
  if (!response) return {};
  // Only the document's whole body counts: an HTML page or an empty answer is no status.
  nlohmann::json document = nlohmann::json::parse(response->body, nullptr, false);
  // Parsing runs with exceptions off, so a malformed body arrives here as a discarded value.
  if (document.is_discarded()) return {};
  ServerStatus status;
  status.reachable = true;
  // Valid JSON of another shape, such as [], still counts as reachable, without maintenance or
  // message.
  if (document.is_object()) {
    auto maintenance = document.find("maintenance");
    // The type is tested first because get<bool>() throws on a non-boolean; "true" as a string
    // reads as false.
    status.maintenance = maintenance != document.end() && maintenance->is_boolean() && maintenance->get<bool>();
    auto message = document.find("maintenanceMessage");
    if (message != document.end() && message->is_string()) status.message = message->get<std::string>();
  }
  return status;
}

nlohmann::ordered_json to_json(const ServerStatus& status) {
  nlohmann::ordered_json out;
  out["reachable"] = status.reachable;
  out["maintenance"] = status.maintenance;
  out["message"] = status.message ? nlohmann::ordered_json(*status.message) : nlohmann::ordered_json(nullptr);
  return out;
}

}  // namespace update
