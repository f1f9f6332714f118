#include "updater_settings_from_env.h"

#include <cstdlib>

#include "shell/updater_config.h"

namespace quor_invoke {
namespace {

const char* variable(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

}  // namespace

shell::UpdaterSettings updater_settings_from_env() {
  shell::UpdaterSettings settings = shell::launcher_updater_settings();
  if (const char* endpoint = variable("QUOR_TEST_UPDATER_ENDPOINT")) settings.endpoints = {endpoint};
  if (const char* pubkey = variable("QUOR_TEST_UPDATER_PUBKEY")) settings.pubkey = pubkey;
  if (const char* ca = variable("QUOR_TEST_UPDATER_CA")) settings.ca_file = ca;
  if (const char* bundle = variable("QUOR_TEST_UPDATER_BUNDLE")) settings.bundle = bundle;
  return settings;
}

}  // namespace quor_invoke
