#include "install/commit.h"

#include <sys/stat.h>

#include <set>
#include <system_error>

#include "install/blobs.h"
#include "platform/durable.h"

namespace install {

support::Result<void, InstallError> commit_files(std::span<const manifest::FileEntry> entries,
                                                 const std::filesystem::path& staging,
                                                 const std::filesystem::path& content) {
  return commit_files(entries, staging, content,
                      [](const std::filesystem::path& folder) { (void)platform::flush_folder(folder); });
}

support::Result<void, InstallError> commit_files(std::span<const manifest::FileEntry> entries,
                                                 const std::filesystem::path& staging,
                                                 const std::filesystem::path& content, const FolderFlush& flush) {
  std::set<std::filesystem::path> folders;
  for (const auto& entry : entries) {
    const auto relative = manifest::safe_relative_path(entry.path);
    if (!relative) continue;
    const auto destination = content / *relative;
    std::error_code ec;
    std::filesystem::create_directories(destination.parent_path(), ec);
    if (ec) return std::unexpected(InstallError::from_errno(ec.value()));

    // An unsafe digest names no staged blob, like an absent one.
    if (!is_blob_name(entry.sha256)) continue;
    const auto source = staging / entry.sha256;
    struct stat st{};
    if (::stat(source.c_str(), &st) != 0) continue;  // the next check finds the file missing again

    platform::DurableWriteOptions options;
    options.mode = entry.mode;
    options.flush_folder = false;
    if (auto copied = platform::copy_file_durably(source, destination, options); !copied)
      return std::unexpected(InstallError::from_errno(copied.error().code));
    folders.insert(destination.parent_path());
  }
  for (const auto& folder : folders) flush(folder);
  return {};
}

void clear_staging(const std::filesystem::path& staging) {
  std::error_code ec;
  std::filesystem::remove_all(staging, ec);
}

}  // namespace install
