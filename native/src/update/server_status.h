#pragma once
#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace update {

// A status document holds a flag and a short message.
inline constexpr std::size_t kMaxStatusBytes = 64 * 1024;

struct ServerStatus {
  bool reachable = false;
  bool maintenance = false;
  std::optional<std::string> message;

  bool operator==(const ServerStatus&) const = default;
};

// Asks the service API's "/version". Never fails: every failure is the unreachable answer.
ServerStatus server_status();

nlohmann::ordered_json to_json(const ServerStatus& status);

}  // namespace update
