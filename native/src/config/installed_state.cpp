#include "config/installed_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/durable.h"
#include "platform/fd.h"
#include "platform/text.h"

namespace config {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr std::string_view kSummary = "installed.json";
constexpr std::string_view kManifest = "installed-manifest.json";
constexpr std::string_view kPrevious = "installed-manifest.prev.json";

// installed.json as a JSON value; discarded when missing or not JSON.
Json read_summary(const fs::path& root) {
  auto bytes = platform::read_state_file(root / kSummary, kMaxSummaryBytes);
  if (!bytes) return Json(Json::value_t::discarded);
  return Json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
}

std::optional<std::string> summary_text(const fs::path& root, const char* key) {
  const Json summary = read_summary(root);
  if (!summary.is_object()) return std::nullopt;
  const auto it = summary.find(key);
  if (it == summary.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Two blanks per level, keys in byte order (the object keeps them sorted), no final line end.
std::string pretty(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }

// A fixed temporary name ("installed.tmp"), not one per process: a temporary file left by a
// killed write is taken over and renamed away by the next write instead of staying behind.
platform::DurableWriteOptions fixed_temp(const fs::path& target) {
  platform::DurableWriteOptions options;
  options.temp_path = fs::path(target).replace_extension("tmp");
  return options;
}

support::Result<void> write_durably(const fs::path& path, const platform::PieceSource& source) {
  const platform::DurableWriteOptions options = fixed_temp(path);
  auto written = platform::stream_file_durably(path, source, options);
  if (!written) {
    ::unlink(options.temp_path.c_str());
    return support::fail(written.error().message());
  }
  return {};
}

support::Result<void> write_durably(const fs::path& path, std::string_view bytes) {
  return write_durably(path, [bytes](const auto& put) { put(bytes); });
}

// The recorded manifest's game version, read without holding its file lists beside the new ones.
std::optional<std::string> recorded_version(const fs::path& root) {
  auto bytes = platform::read_state_file(root / kManifest, manifest::kMaxManifestBytes);
  if (!bytes) return std::nullopt;
  auto header = manifest::parse_manifest_header(*bytes);
  if (!header) return std::nullopt;
  return std::move(header->game_version);
}

// A recorded manifest read back: the manifest's reader, then the signed manifest's rule for the
// tree root, which is joined to the game folder and whose siblings are moved and deleted.
support::Result<manifest::Manifest> parse_recorded(const fs::path& file, std::string_view bytes) {
  auto parsed = manifest::parse_manifest_json(bytes);
  if (!parsed) return support::fail(fmt::format("could not read {}: {}", platform::display(file), parsed.error()));
  std::string& root = parsed->executable_tree.root;
  if (!root.empty()) {
    auto normalised = manifest::safe_relative_path(root);
    if (!normalised)
      return support::fail(fmt::format("could not read {}: unsafe tree root {}", platform::display(file), root));
    root = std::move(*normalised);
  }
  return std::move(*parsed);
}

support::Result<manifest::Manifest> read_manifest_file(const fs::path& file) {
  auto bytes = platform::read_state_file(file, manifest::kMaxManifestBytes);
  if (!bytes) return support::fail(bytes.error().message());
  return parse_recorded(file, *bytes);
}

}  // namespace

std::optional<std::string> installed_version(const fs::path& install_root) {
  return summary_text(install_root, "gameVersion");
}

std::optional<std::string> last_good_version(const fs::path& install_root) {
  return summary_text(install_root, "lastGoodVersion");
}

std::optional<std::string> installed_tree_sha(const fs::path& install_root) {
  return summary_text(install_root, "executableTree");
}

std::uint64_t highest_counter_seen(const fs::path& install_root) {
  const Json summary = read_summary(install_root);
  if (!summary.is_object()) return 0;
  const auto it = summary.find("releaseCounter");
  // Non-negative integers only: floats, negatives and text count as nothing seen.
  if (it == summary.end() || !it->is_number_integer()) return 0;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  const auto value = it->get<std::int64_t>();
  return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

std::optional<manifest::Manifest> installed_manifest(const fs::path& install_root) {
  auto read = read_manifest_file(install_root / kManifest);
  if (!read) return std::nullopt;
  return std::move(*read);
}

support::Result<manifest::Manifest> previous_manifest(const fs::path& install_root) {
  return read_manifest_file(install_root / kPrevious);
}

support::Result<void> write_installed(const fs::path& install_root, const manifest::Manifest& manifest,
                                      PreviousRecord previous) {
  if (int code = platform::create_folders(install_root); code != 0) return support::fail(platform::os_error(code));

  if (previous == PreviousRecord::FollowVersion) {
    if (auto current = recorded_version(install_root); current && *current != manifest.game_version) {
      // Losing the previous copy only costs the roll-back, never the recording.
      const platform::DurableWriteOptions options = fixed_temp(install_root / kPrevious);
      if (!platform::copy_file_durably(install_root / kManifest, install_root / kPrevious, options))
        ::unlink(options.temp_path.c_str());
    }
  }
  const std::optional<std::string> last_good = last_good_version(install_root);

  // Streamed: the text of a large release is never held beside its parsed lists.
  TRY_VOID(write_durably(install_root / kManifest,
                         [&](const auto& put) { manifest::write_compact_json(manifest, put); }));

  Json summary = Json::object();
  summary["buildNumber"] = manifest.build_number;
  summary["channel"] = manifest.channel;
  summary["commitSha"] = manifest.commit_sha;
  summary["executableTree"] = manifest.executable_tree.sha256;
  summary["gameVersion"] = manifest.game_version;
  summary["lastGoodVersion"] = last_good ? Json(*last_good) : Json(nullptr);
  summary["netProtocol"] = manifest.net_protocol;
  summary["releaseCounter"] = manifest.release_counter;
  return write_durably(install_root / kSummary, pretty(summary));
}

support::Result<void> set_last_good(const fs::path& install_root, std::string_view version) {
  Json summary = read_summary(install_root);
  if (!summary.is_object()) summary = Json::object();
  summary["lastGoodVersion"] = std::string(version);
  return write_durably(install_root / kSummary, pretty(summary));
}

support::Result<std::optional<std::string>> rollback_installed(const fs::path& install_root) {
  const fs::path previous = install_root / kPrevious;
  struct stat st {};
  if (::stat(previous.c_str(), &st) != 0) return std::optional<std::string>();

  auto bytes = platform::read_state_file(previous, manifest::kMaxManifestBytes);
  if (!bytes) return support::fail(bytes.error().message());
  const manifest::Manifest older = TRY(parse_recorded(previous, *bytes));

  TRY_VOID(write_durably(install_root / kManifest, *bytes));
  TRY_VOID(write_installed(install_root, older));
  TRY_VOID(set_last_good(install_root, older.game_version));
  ::unlink(previous.c_str());
  return std::optional<std::string>(older.game_version);
}

}  // namespace config
