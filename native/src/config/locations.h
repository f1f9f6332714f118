#pragma once
// Where the game lives for this user. Every call reads the environment and the disk afresh.
#include <array>
#include <filesystem>
#include <optional>

#include "support/result.h"

namespace config {

// QUOR_INSTALL_ROOT verbatim when set (even empty or relative), else "Quorvander" in the user's
// data folder (platform::user_data_dir).
support::Result<std::filesystem::path> install_root();

// The install root joined with "game": the executable trees.
support::Result<std::filesystem::path> game_root();

// "Quorvander/Quorvander" in the user's log folder (platform::user_log_dir), where the game writes
// Player.log; nothing when that folder cannot be resolved.
std::optional<std::filesystem::path> player_log_dir();

// The game's program file inside the bundle under "game", then under "content".
support::Result<std::array<std::filesystem::path, 2>> game_exe_candidates();

// The first candidate that exists (links followed; any kind of entry counts).
support::Result<std::filesystem::path> resolve_game_exe();

}  // namespace config
