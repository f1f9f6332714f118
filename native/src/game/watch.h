#pragma once
// PLAY: start the game, and watch a version that has not yet started successfully here through
// its first seconds, rolling it back by itself when it dies early.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "lib/app_handle.h"
#include "support/result.h"

namespace game {

struct LaunchOutcome {
  std::uint32_t pid = 0;
  bool watched = false;  // false only when no watch was needed
  std::optional<std::string> rolled_back_to;
  std::optional<std::string> detail;
};

// {"pid":..,"watched":..,"rolledBackTo":..|null,"detail":..|null}
nlohmann::ordered_json to_json(const LaunchOutcome& outcome);

// Answers up to about 12 seconds after the start; the watch waits on timers of the caller's
// executor and holds no thread meanwhile.
asio::awaitable<support::Result<LaunchOutcome>> launch_and_watch(lib::AppHandle& app, std::vector<std::string> args);

}  // namespace game
