#pragma once
// What a run must fetch, and whether the disk can hold it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "install/error.h"
#include "install/selection.h"
#include "manifest/manifest.h"
#include "support/result.h"

namespace install {

// The entries whose file under content is missing, not a regular file (a link), of another
// length, unreadable or of another digest, in list order. A file of the right length is always
// hashed in full.
Selection diff_against_disk(const std::filesystem::path& content, std::span<const manifest::FileEntry> entries);

// The tree entries that neither a staged blob nor the live tree (see damaged_tree_files) can
// serve, in list order. A staged blob decides alone: when it exists, the live copy is not
// consulted.
Selection tree_blobs_needed(const std::filesystem::path& staging, const std::filesystem::path& live_tree,
                            std::span<const manifest::FileEntry> entries);

// The tree entries whose live file is damaged as the content filter sees it, or whose
// permission bits differ from the entry's non-zero mode (an executable that lost its x bit
// cannot start), in list order.
Selection damaged_tree_files(const std::filesystem::path& live_tree, std::span<const manifest::FileEntry> entries);

// Content entries, then tree entries, keeping the first entry of every sha256.
Selection fetch_list(const Selection& content, const Selection& tree);

// The sum of the download sizes (zsize when present, else size): the progress total.
std::uint64_t download_total(const Selection& list);

// What a run writes: the unpacked size of every fetched blob in staging, and once more of every
// file copied out of staging (one per path, however many share a blob); saturating at the
// largest 64-bit value.
std::uint64_t space_needed(const Selection& fetched, const Selection& copies);

// Bytes available to an unprivileged user on the path's file system, or nothing.
std::optional<std::uint64_t> free_space(const std::filesystem::path& path);

// NoSpace when free < need; an unknown free figure passes.
support::Result<void, InstallError> check_space(std::uint64_t need, std::optional<std::uint64_t> free);

}  // namespace install
