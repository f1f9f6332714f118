#pragma once
// What the launcher installed, in three files in the install root:
//   installed.json                 summary for quick questions (pretty, keys sorted)
//   installed-manifest.json        the installed release's manifest (compact form)
//   installed-manifest.prev.json   the release before it, which a roll-back returns to
// Readers never fail: a missing, unreadable or damaged file holds nothing. Every write replaces
// its file durably, so a crash leaves the old record or the new one, never a torn one.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "manifest/manifest.h"
#include "support/result.h"

namespace config {

// installed.json holds eight short values (and whatever keys set_last_good keeps); a longer
// file is refused when read back.
inline constexpr std::size_t kMaxSummaryBytes = 1 << 20;

std::optional<std::string> installed_version(const std::filesystem::path& install_root);
std::optional<std::string> last_good_version(const std::filesystem::path& install_root);
std::optional<std::string> installed_tree_sha(const std::filesystem::path& install_root);
// The anti-roll-back input: releaseCounter of the release last recorded, 0 when there is none.
std::uint64_t highest_counter_seen(const std::filesystem::path& install_root);
// installed-manifest.json read with the manifest's reader; no signature is involved.
// Its tree root comes back normalised; one the signed manifest's path rule refuses reads as nothing.
std::optional<manifest::Manifest> installed_manifest(const std::filesystem::path& install_root);
// installed-manifest.prev.json, read the same way; the error names the file.
support::Result<manifest::Manifest> previous_manifest(const std::filesystem::path& install_root);

// What becomes of installed-manifest.prev.json when a release is recorded. It must describe
// the retained previous tree: it follows the version only when the live tree was just swapped
// into that place.
enum class PreviousRecord { FollowVersion, Keep };

// Records a release: the manifest recorded until now becomes the previous copy when the game
// version changes (unless told to keep it); lastGoodVersion is carried over; any other key of
// installed.json is dropped. The error is the system's text.
support::Result<void> write_installed(const std::filesystem::path& install_root, const manifest::Manifest& manifest,
                                      PreviousRecord previous = PreviousRecord::FollowVersion);

// Marks a version as known to start; every other key of installed.json is kept.
support::Result<void> set_last_good(const std::filesystem::path& install_root, std::string_view version);

// Makes the previous release the recorded one, known-good, and consumes the previous copy.
// Nothing when there is no previous copy; an unreadable one fails with a text naming the file
// and the reader's fault, and changes nothing.
support::Result<std::optional<std::string>> rollback_installed(const std::filesystem::path& install_root);

}  // namespace config
