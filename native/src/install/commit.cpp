#include "install/commit.h"

#include <sys/stat.h>

#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <system_error>
#include <vector>

#include "install/blobs.h"
#include "platform/durable.h"
#include "platform/fd.h"
#include "support/permission_bits.h"

namespace install {
namespace fs = std::filesystem;

constexpr std::string_view kTempTag = "qvtmp";

void remove_stale_temporaries(const Selection& entries, const fs::path& content) {
  const std::string own = std::to_string(::getpid());
  // Grouped by folder first, so that only one folder's names are held at a time.
  std::map<fs::path, Selection> grouped;
  for (const manifest::FileEntry* entry : entries) {
    const auto relative = manifest::safe_relative_path(entry->path);
    if (relative) grouped[(content / *relative).parent_path()].push_back(entry);
  }
  for (auto& [folder, group] : grouped) {
    std::unordered_set<std::string> stems;  // "{stem}.qvtmp"
    std::unordered_set<std::string> destinations;
    for (const manifest::FileEntry* entry : group) {
      const fs::path destination = content / *manifest::safe_relative_path(entry->path);
      std::string temp = platform::temp_path_for(destination).filename().string();
      temp.resize(temp.size() - own.size());
      stems.insert(std::move(temp));
      destinations.insert(destination.filename().string());
    }
    group = {};
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      // Every stem ends in "qvtmp" and a process id holds none, so a name can only be a
      // temporary of the stem ending at its last "qvtmp": one look-up a name.
      const std::string name = it->path().filename().string();
      const std::size_t tag = name.rfind(kTempTag);
      if (tag == std::string::npos) continue;
      const std::size_t digits = tag + kTempTag.size();
      const std::string_view pid = std::string_view(name).substr(digits);
      if (pid.empty() || pid == own || pid.find_first_not_of("0123456789") != std::string_view::npos) continue;
      if (!stems.contains(name.substr(0, digits)) || destinations.contains(name)) continue;
      std::error_code ignored;
      if (it->is_regular_file(ignored)) fs::remove(it->path(), ignored);
    }
  }
}

support::Result<void, InstallError> commit_files(const Selection& entries,
                                                 const std::filesystem::path& staging,
                                                 const std::filesystem::path& content) {
  return commit_files(entries, staging, content,
                      [](const std::filesystem::path& folder) { (void)platform::flush_folder(folder); });
}

support::Result<void, InstallError> commit_files(const Selection& entries,
                                                 const std::filesystem::path& staging,
                                                 const std::filesystem::path& content, const FolderFlush& flush) {
  remove_stale_temporaries(entries, content);
  std::set<std::filesystem::path> folders;
  for (const manifest::FileEntry* selected : entries) {
    const manifest::FileEntry& entry = *selected;
    const auto relative = manifest::safe_relative_path(entry.path);
    if (!relative) continue;
    const auto destination = content / *relative;
    // A folder link planted below the content folder is replaced, never written through.
    if (int code = platform::create_folders_below(content, std::filesystem::path(*relative).parent_path()); code != 0)
      return std::unexpected(InstallError::from_errno(code));

    // An unsafe digest names no staged blob, like an absent one.
    if (!is_blob_name(entry.sha256)) continue;
    const auto source = staging / entry.sha256;
    struct stat st{};
    if (::stat(source.c_str(), &st) != 0) continue;  // the next check finds the file missing again

    platform::DurableWriteOptions options;
    options.mode = support::permission_bits(entry.mode);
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
  if (!std::filesystem::is_symlink(staging, ec)) {
    std::filesystem::remove_all(staging, ec);
    return;
  }
  // A staging folder linked to another disk by the player stays linked; only what it holds goes.
  for (auto it = std::filesystem::directory_iterator(staging, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    std::error_code ignored;
    std::filesystem::remove_all(it->path(), ignored);
  }
}

}  // namespace install
