#pragma once
// The launcher's own self-updater settings: fixed, never read from the environment.
#include <string_view>

#include <nlohmann/json.hpp>

#include "self_update/updater_settings.h"

namespace self_update {

inline constexpr std::string_view kLauncherUpdateEndpoint =
    "https://cdn.quorvander.com/launcher/{{target}}/{{arch}}/latest.json";

// Base64 of the minisign public-key file whose secret key signs the launcher's archives.
inline constexpr std::string_view kLauncherUpdatePubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMzAwRUZENzcxNkY2Mjk3QwpSV1I4S2ZZV2QvME9NT1JIVHFWQnhMcEtJNFl3"
    "RlpxTXJQVUgvY3R2dnZ6OWU4alNMd21pa25Uego=";

// The settings the launcher starts with.
UpdaterSettings launcher_updater_settings();

// The `updater` entry of the application context's plugin settings.
nlohmann::ordered_json launcher_updater_plugin_config();

}  // namespace self_update
