#pragma once
// Puts a downloaded bundle archive in place of the running bundle.
#include <cstdint>
#include <filesystem>
#include <span>

#include "support/result.h"

namespace self_update {

// Unpacks a gzip-compressed tar into the existing folder `dest`, the first path component of
// every entry removed. Every entry must lie in one top-level folder and be a file, a folder or a
// symbolic link that stays inside; modes keep their permission bits only. Refuses the whole
// archive when an entry's path is absolute or climbs with "..", never writes through a
// symbolic link, and fails when any write falls short. Entries named after "./" (`tar -C dir .`)
// read as if named without it.
support::Result<void> unpack_bundle_archive(std::span<const std::uint8_t> archive, const std::filesystem::path& dest);

// Swaps the two folders in one step (renameat2 with RENAME_EXCHANGE). Fails with the errno
// value when the file system cannot.
support::Result<void, int> exchange_folders(const std::filesystem::path& a, const std::filesystem::path& b);

// Moves `bundle` to `previous` (a name that is free), then `fresh` into its place. When the
// second move fails the old bundle is moved back; when that fails too, the error names where
// the old bundle was left.
support::Result<void> replace_by_renames(const std::filesystem::path& fresh, const std::filesystem::path& bundle,
                                         const std::filesystem::path& previous);

// Unpacks `archive` into a temporary folder beside `bundle`, checks that it holds `program`
// (a path inside the bundle) as a regular, executable file, and swaps it in; the old bundle is
// kept as previous_bundle(bundle) until the new program runs. On failure the bundle is as it
// was, unless the error says where it was left.
support::Result<void> install_bundle(std::span<const std::uint8_t> archive, const std::filesystem::path& bundle,
                                     const std::filesystem::path& program);

}  // namespace self_update
