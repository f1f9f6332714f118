#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace report {

// The installed game's build as installed.json records it.
struct InstalledBuild {
  std::string version;
  std::optional<std::uint64_t> build_number;
  std::optional<std::string> commit;
};

// {"version":..,"buildNumber":..|null,"commit":..|null}
nlohmann::ordered_json to_json(const InstalledBuild& build);

// Nothing when installed.json is missing, unreadable, not a JSON object or has no string
// "gameVersion".
std::optional<InstalledBuild> installed_build(const std::filesystem::path& install_root);

}  // namespace report
