#pragma once
// Starting the installed game as a process of its own.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/result.h"

namespace game {

// Starts `exe` directly with `args`, refusing any program file whose canonical path is not
// inside the canonical install root. Answers the process id without waiting for it.
support::Result<std::uint32_t> spawn_detached(const std::filesystem::path& exe, const std::vector<std::string>& args);

// Resolves the installed executable and starts it; a copy already running is only logged.
support::Result<std::uint32_t> launch(const std::vector<std::string>& args);

// The launch_game command's body: game::launch, with its failure logged at warn.
support::Result<std::uint32_t> launch_game(std::vector<std::string> args);

}  // namespace game
