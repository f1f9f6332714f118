/*
 * Puts the one fixed endpoint and public key into both the updater's settings and the plugin JSON,
 * so the two agree.
 */
#include "self_update/updater_config.h"

namespace self_update {

UpdaterSettings launcher_updater_settings() {
  // `ca_file` and `bundle` stay unset here.
  UpdaterSettings settings;
  settings.endpoints.emplace_back(kLauncherUpdateEndpoint);
  settings.pubkey = std::string(kLauncherUpdatePubkey);
  return settings;
}

nlohmann::ordered_json launcher_updater_plugin_config() {
  return {{"endpoints", nlohmann::ordered_json::array({std::string(kLauncherUpdateEndpoint)})},
          {"pubkey", std::string(kLauncherUpdatePubkey)},
          {"windows", {{"installMode", "passive"}}}};
}

}  // namespace self_update
