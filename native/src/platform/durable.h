#pragma once
// The one way a file is replaced so that a crash leaves either the old or the new bytes:
// write a temporary file beside the target, flush it, rename it over the target, flush the folder.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace platform {

struct DurableError {
  std::filesystem::path path;  // the file or folder whose step failed
  int code = 0;                // errno of that step

  // The system's description alone, "{text} (os error {code})", as it appears inside messages.
  std::string message() const;
};

struct DurableWriteOptions {
  // Where the bytes are written before the rename; empty means temp_path_for(target).
  std::filesystem::path temp_path;
  // Permission bits for the result (set on the temporary file and again on the target,
  // failures ignored); 0 keeps those of a new file under the umask.
  std::uint32_t mode = 0;
  // Flush the target's folder after the rename (a failure there is ignored: the file is
  // already in place). Off when the caller flushes a batch of folders once at the end.
  bool flush_folder = true;
};

// The target with its extension replaced by "qvtmp{pid}" (data/levels.pak -> data/levels.qvtmp4211,
// .profile -> .profile.qvtmp4211): unique per process, always in the target's own folder. A name
// too long to take the tag within the file system's limit gets ".qvtmp{pid}" in that folder.
std::filesystem::path temp_path_for(const std::filesystem::path& target);

// Replaces target with bytes; a link at the target is replaced, never written through, and the
// temporary file is created afresh (see create_fresh). The folder must exist. A failure before
// the rename leaves the temporary file where it is; a failed rename deletes it. The target is
// untouched either way.
support::Result<void, DurableError> write_file_durably(const std::filesystem::path& target, std::string_view bytes,
                                                       const DurableWriteOptions& options = {});

// Hands a file's bytes, piece after piece in order, to `put`.
using PieceSource = std::function<void(const std::function<void(std::string_view piece)>& put)>;

// The same, with the bytes made piece by piece while they are written (a large text never sits
// whole in memory). After a failed write the remaining pieces are dropped.
support::Result<void, DurableError> stream_file_durably(const std::filesystem::path& target, const PieceSource& source,
                                                        const DurableWriteOptions& options = {});

// The same, with the bytes streamed from the file at source (large blobs never sit in memory).
support::Result<void, DurableError> copy_file_durably(const std::filesystem::path& source,
                                                      const std::filesystem::path& target,
                                                      const DurableWriteOptions& options = {});

// Flushes a regular file's data (and what reading it back needs) to stable storage; a link at
// the path is refused, never followed.
support::Result<void, DurableError> flush_file(const std::filesystem::path& file);

// Flushes a folder's entries (new names, renames) to stable storage.
support::Result<void, DurableError> flush_folder(const std::filesystem::path& folder);

// Flushes every regular file and folder under `folder`, and the folder itself, to stable
// storage; symbolic links are not followed. The first failure ends it.
support::Result<void, DurableError> flush_tree(const std::filesystem::path& folder);

}  // namespace platform
