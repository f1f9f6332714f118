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

// Hashes every listed file under `folder`; the first one absent or different is the error.
support::Result<void, InstallError> verify_tree(const manifest::TreeRef& tree, const std::filesystem::path& folder);

// Makes `new_dir` the live tree; the former live tree becomes X.prev. On failure the live
// tree is put back.
support::Result<void, InstallError> swap_tree(const std::filesystem::path& live, const std::filesystem::path& new_dir);

// Repairs a swap cut short between its renames. Never fails.
void recover_interrupted_swap(const std::filesystem::path& live);

// Whether X.prev exists.
bool can_roll_back(const std::filesystem::path& live);

// Makes X.prev live again; the tree it replaces is deleted.
support::Result<void, InstallError> rollback_tree(const std::filesystem::path& live);

}  // namespace install
