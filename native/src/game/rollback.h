#pragma once
// The automatic roll-back of a version that did not start: the retained previous tree back in
// place, then the previous installed record. The intent is written durably first
// (rollback.json in the install root, naming the tree relative to the root), so a roll-back cut
// short between the two steps is finished by whatever the launcher does next instead of leaving
// the older tree live under the newer record.
#include <filesystem>
#include <optional>
#include <string>

#include "manifest/manifest.h"
#include "support/result.h"

namespace game {

// The live tree of a release, relative to the install root as a roll-back names it: "game/{root}",
// or "game" when the release (or its record) has no tree root.
std::filesystem::path live_tree_of(const manifest::Manifest* release);

// Rolls the live tree folder back, then the record; answers the restored version (none when no
// previous record was left). `tree` is the live tree relative to the install root
// ("game/{root}"); `installed` is the version rolled away from. When the record cannot be
// rolled back the intent stays and the error names the file at fault.
support::Result<std::optional<std::string>> roll_back(const std::filesystem::path& install_root,
                                                      const std::filesystem::path& tree, const std::string& installed);

// Finishes a roll-back that was cut short; nothing to do when none is pending. An intent that
// cannot be read or names no tree of this install root is left as it is, and so are the trees.
// The error means the roll-back is still pending: the live tree is not known to be the one the
// record names until a run rebuilds it (and drops the intent).
support::Result<void> finish_interrupted_rollback(const std::filesystem::path& install_root);

// Whether a roll-back is pending (its intent is on disk).
bool rollback_pending(const std::filesystem::path& install_root);

// Called by a run that has made the live tree the recorded release again.
void drop_rollback_intent(const std::filesystem::path& install_root);

}  // namespace game
