#pragma once
#include <filesystem>
#include <optional>

namespace platform {

// HOME when set and not empty, else the current user's home in the user database;
// nothing when neither gives a folder.
std::optional<std::filesystem::path> home_dir();

}  // namespace platform
