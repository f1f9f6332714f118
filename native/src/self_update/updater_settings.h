#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace self_update {

// The self-updater's settings. The launcher uses its built-in constants (shell/updater_config.h);
// test tools may build their own (a local endpoint, a test key, a test certificate authority,
// a bundle folder to replace).
struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of the two-line minisign public-key file
  std::optional<std::filesystem::path> ca_file;  // the only trust root when set, tests only
  std::optional<std::filesystem::path> bundle;   // tests only; else the running program's bundle
};

}  // namespace self_update
