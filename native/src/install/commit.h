#pragma once
// Moving staged blobs into the content folder durably.
#include <filesystem>
#include <functional>

#include "install/error.h"
#include "install/selection.h"
#include "manifest/manifest.h"
#include "support/result.h"

namespace install {

// Copies staging/{sha256} to content/{path} for every entry through a temporary file
// ("{stem}.qvtmp{pid}"), flushed, given its mode (0: left alone) and renamed into place; each
// parent folder is flushed once at the end. An entry whose path is refused or whose blob is
// not staged is skipped. The staging folder is never emptied: one blob serves every copy.
support::Result<void, InstallError> commit_files(const Selection& entries,
                                                 const std::filesystem::path& staging,
                                                 const std::filesystem::path& content);

// The same, with the folder flush supplied (tests count the flushes).
using FolderFlush = std::function<void(const std::filesystem::path& folder)>;
support::Result<void, InstallError> commit_files(const Selection& entries,
                                                 const std::filesystem::path& staging,
                                                 const std::filesystem::path& content, const FolderFlush& flush);

// Deletes the staging folder and everything in it; a staging folder that is a link keeps the
// link and loses only its contents. Errors are dropped.
void clear_staging(const std::filesystem::path& staging);

}  // namespace install
