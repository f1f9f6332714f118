#pragma once
// The automatic roll-back of a version that did not start: the retained previous tree back in
// place, then the previous installed record. The intent is written durably first
// (rollback.json in the install root), so a roll-back cut short between the two steps is
// finished by whatever the launcher does next instead of leaving the older tree live under the
// newer record.
#include <filesystem>
#include <optional>
#include <string>

#include "support/result.h"

namespace game {

// Rolls the live tree folder `tree` back, then the record; answers the restored version (none
// when no previous record was left). `installed` is the version rolled away from.
support::Result<std::optional<std::string>> roll_back(const std::filesystem::path& install_root,
                                                      const std::filesystem::path& tree, const std::string& installed);

// Finishes a roll-back that was cut short; nothing to do when none is pending.
support::Result<void> finish_interrupted_rollback(const std::filesystem::path& install_root);

}  // namespace game
