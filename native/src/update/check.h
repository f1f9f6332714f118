#pragma once
// The update check: fetch and verify the channel's manifest, judge it, compare it with the disk
// and the installed release, and keep it as the pending pair for the next install or repair.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "manifest/manifest.h"
#include "support/result.h"

namespace update {

struct CheckResult {
  std::string state;  // "ready", "install" or "updateReady"
  std::optional<std::string> installed_version;
  std::optional<std::string> target_version;
  std::uint64_t download_bytes = 0;
  std::uint64_t file_count = 0;
  std::string detail;

  bool operator==(const CheckResult&) const = default;
};

inline constexpr const char* kPendingManifest = "pending-manifest.json";
inline constexpr const char* kPendingSignature = "pending-manifest.json.sig";

// Whole seconds since the Unix epoch; 0 for a clock set before it.
std::int64_t unix_seconds(std::chrono::system_clock::time_point now);

using Clock = std::function<std::chrono::system_clock::time_point()>;

// Runs on the caller's executor; the wait before the retry after a bad signature is a timer.
asio::awaitable<support::Result<CheckResult>> check(Clock clock = [] { return std::chrono::system_clock::now(); });

// The pending pair's manifest, its signature verified again with key. The policy is not
// applied again: it was judged by the check that stored the pair.
support::Result<manifest::Manifest> load_pending(const std::filesystem::path& install_root,
                                                 const manifest::PublicKey& key);

nlohmann::ordered_json to_json(const CheckResult& result);

}  // namespace update
