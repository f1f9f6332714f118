#pragma once
// The executable tree is never patched in place: a new tree is assembled beside the live one
// (unchanged files hard-linked, the rest copied from staged blobs), verified, then swapped in
// by two renames, and the replaced tree is kept as the roll-back source.
//
//   X        the live tree          X.new  being assembled, then verified
//   X.old    the former X mid-swap  X.prev the tree live before the latest swap
//   X.broken the live tree being replaced during a roll-back
#include <filesystem>
#include <string_view>

#include "install/error.h"
#include "manifest/manifest.h"
#include "support/result.h"

namespace install {

// The path whose last component has `suffix` appended: game/Quorvander.app + ".prev" gives
// game/Quorvander.app.prev.
std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix);

// Builds `new_dir` afresh from the tree's list: a file whose live copy hashes right is linked
// (copied when linking fails), every other file is copied from its staged blob.
support::Result<void, InstallError> materialize_tree(const manifest::TreeRef& tree, const std::filesystem::path& live,
                                                     const std::filesystem::path& staging,
                                                     const std::filesystem::path& new_dir);

// Whether a verification also makes the folder durable, for a tree about to be swapped in: each
// file that hashes right is flushed on the thread that hashed it (a file linked from the live
// tree, whose data is already on disk, needs only its folder), then every folder of the tree.
enum class TreeFlush { None, Durable };

// Hashes every listed file under `folder`; the first one absent or different is the error
// (HashMismatch). With TreeFlush::Durable a flush that fails is `Io`.
support::Result<void, InstallError> verify_tree(const manifest::TreeRef& tree, const std::filesystem::path& folder,
                                                TreeFlush flush = TreeFlush::None);

// What a swap does with the tree it replaces. X.prev must stay the tree that the previous
// installed record describes: a swap to another version retains the replaced tree there (the
// record rotates with it), a swap within one version (a repair) keeps X.prev as it is.
enum class PreviousTree { Retain, Keep };

// Makes `new_dir` the live tree, its renames flushed before it returns. Retain: the former live tree (an empty folder when there was
// none) waits in X.old until retain_replaced_tree, which the caller runs once the new release
// is recorded. Keep: the former tree is dropped. On failure the live tree is put back.
support::Result<void, InstallError> swap_in_tree(const std::filesystem::path& live,
                                                 const std::filesystem::path& new_dir, PreviousTree previous);

// The last step of a retaining swap: X.old becomes X.prev (no X.prev when there was no former
// tree), flushed, so what a recovery reads (the journal) may go afterwards.
void retain_replaced_tree(const std::filesystem::path& live);

// Settles a swap cut short. `recorded`: the installed record already names the release swapped
// in, so the swap is finished; otherwise it is undone, and the live tree is again the one the
// record names (the run assembles and swaps again). X.new is never made live here. Never fails.
void recover_interrupted_swap(const std::filesystem::path& live, bool recorded = false);

// Whether X.prev exists.
bool can_roll_back(const std::filesystem::path& live);

// Deletes X.prev, moved out of the way in one rename first.
void drop_previous_tree(const std::filesystem::path& live);

// Makes X.prev live again, flushed; the tree it replaces is deleted.
support::Result<void, InstallError> rollback_tree(const std::filesystem::path& live);

}  // namespace install
