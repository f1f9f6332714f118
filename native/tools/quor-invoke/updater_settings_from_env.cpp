/*
 * Starts from the launcher's settings and overwrites just the fields whose test variable holds
 * text.
 */
#include "updater_settings_from_env.h"

#include <cstdlib>

#include "self_update/updater_config.h"

namespace quor_invoke {
namespace {

const char* variable(const char* name) {
  const char* value = std::getenv(name);
  // An empty variable counts as unset, so it cannot blank a setting.
  return value && *value ? value : nullptr;
}

}  // namespace

self_update::UpdaterSettings updater_settings_from_env() {
  self_update::UpdaterSettings settings = self_update::launcher_updater_settings();
  // Assigns a new list rather than adding to the launcher's own endpoints.
  if (const char* endpoint = variable("QUOR_TEST_UPDATER_ENDPOINT")) settings.endpoints = {endpoint};
  if (const char* pubkey = variable("QUOR_TEST_UPDATER_PUBKEY")) settings.pubkey = pubkey;
  if (const char* ca = variable("QUOR_TEST_UPDATER_CA")) settings.ca_file = ca;
  if (const char* bundle = variable("QUOR_TEST_UPDATER_BUNDLE")) settings.bundle = bundle;
  return settings;
}

}  // namespace quor_invoke
