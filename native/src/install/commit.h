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

// A commit killed between creating an entry's temporary file and renaming it leaves
// "{stem}.qvtmp{pid}" behind, as large as the file, under a process id no later run has. Deletes
// those of other processes for these entries; names that are themselves destinations of the
// entries are never touched. Every commit runs it first.
void remove_stale_temporaries(const Selection& entries, const std::filesystem::path& content);

// Deletes the staging folder and everything in it; a staging folder that is a link keeps the
// link and loses only its contents. Errors are dropped.
void clear_staging(const std::filesystem::path& staging);

}  // namespace install
