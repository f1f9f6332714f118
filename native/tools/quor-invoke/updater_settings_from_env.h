#pragma once
#include "self_update/updater_settings.h"

namespace quor_invoke {

// The launcher's own self-updater settings, each replaced by its test variable when set:
// QUOR_TEST_UPDATER_ENDPOINT (one endpoint template), QUOR_TEST_UPDATER_PUBKEY,
// QUOR_TEST_UPDATER_CA (the only trusted authority) and QUOR_TEST_UPDATER_BUNDLE (the folder
// to replace). Only this test tool reads them; the launcher never does.
self_update::UpdaterSettings updater_settings_from_env();

}  // namespace quor_invoke
