#pragma once
// The self-updater settings of the test tools and of the launcher's test build.
#include <cstdlib>

#include "self_update/updater_config.h"
#include "self_update/updater_settings.h"

namespace quor_tools {

// The launcher's own self-updater settings, each replaced by its test variable when set:
// QUOR_TEST_UPDATER_ENDPOINT (one endpoint template), QUOR_TEST_UPDATER_PUBKEY,
// QUOR_TEST_UPDATER_CA (the only trusted authority) and QUOR_TEST_UPDATER_BUNDLE (the folder
// to replace). Only test programs read them; the shipped launcher never does.
inline self_update::UpdaterSettings updater_settings_from_env() {
  auto variable = [](const char* name) -> const char* {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
  };
  self_update::UpdaterSettings settings = self_update::launcher_updater_settings();
  if (const char* endpoint = variable("QUOR_TEST_UPDATER_ENDPOINT")) settings.endpoints = {endpoint};
  if (const char* pubkey = variable("QUOR_TEST_UPDATER_PUBKEY")) settings.pubkey = pubkey;
  if (const char* ca = variable("QUOR_TEST_UPDATER_CA")) settings.ca_file = ca;
  if (const char* bundle = variable("QUOR_TEST_UPDATER_BUNDLE")) settings.bundle = bundle;
  return settings;
}

}  // namespace quor_tools
