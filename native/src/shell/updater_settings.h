#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace shell {

// The self-updater's settings. The launcher uses its built-in constants; test tools may
// build their own (a local endpoint, a test key, a test certificate authority).
struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of the two-line minisign public-key file
  std::optional<std::filesystem::path> ca_file;  // extra trust root, tests only
};

}  // namespace shell
