#include "install/plan.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <limits>
#include <string>
#include <string_view>
#include <unordered_set>

#include "install/blobs.h"
#include "install/parallel_hash.h"
#include "platform/fd.h"
#include "support/permission_bits.h"

namespace install {

namespace {

// The file under folder that the commit or the tree assembly writes for this entry, present
// as a regular file with its length and digest, and with its permission bits when asked and the
// entry gives them. A link in its place, or a folder link on the way to it, does not hold:
// whatever it points to is no file this launcher wrote. A path the rule refuses is never written, so it never holds.
bool holds(const std::filesystem::path& folder, const manifest::FileEntry& entry, bool with_mode) {
  const auto relative = manifest::safe_relative_path(entry.path);
  if (!relative) return false;
  const std::filesystem::path file = folder / *relative;
  if (platform::link_on_the_way(folder, *relative)) return false;
  struct stat st{};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (static_cast<std::uint64_t>(st.st_size) != entry.size) return false;
  if (const auto mode = support::permission_bits(entry.mode); with_mode && mode != 0 && (st.st_mode & 07777) != mode)
    return false;
  auto digest = hash_file(file);
  return digest && *digest == entry.sha256;
}

// The entries for which keep(i) answers no, in list order; every answer is worked out in parallel.
template <class Keep>
Selection dropped_by(std::span<const manifest::FileEntry> entries, const HashLimits& limits, Keep keep) {
  const auto kept = map_files<std::uint8_t>(
      entries.size(), [&](std::size_t i) { return entries[i].size; }, keep, limits);
  Selection dropped;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (!kept[i]) dropped.push_back(&entries[i]);
  return dropped;
}

}  // namespace

Selection diff_against_disk(const std::filesystem::path& content, std::span<const manifest::FileEntry> entries) {
  return dropped_by(entries, hash_limits_for({content}),
                    [&](std::size_t i) { return holds(content, entries[i], false); });
}

Selection tree_blobs_needed(const std::filesystem::path& staging, const std::filesystem::path& live_tree,
                            std::span<const manifest::FileEntry> entries) {
  return dropped_by(entries, hash_limits_for({staging, live_tree}), [&](std::size_t i) {
    const manifest::FileEntry& e = entries[i];
    struct stat st{};
    if (is_blob_name(e.sha256) && ::stat((staging / e.sha256).c_str(), &st) == 0) {
      auto digest = hash_file(staging / e.sha256);
      return digest && *digest == e.sha256;
    }
    return holds(live_tree, e, true);
  });
}

Selection damaged_tree_files(const std::filesystem::path& live_tree, std::span<const manifest::FileEntry> entries) {
  return dropped_by(entries, hash_limits_for({live_tree}),
                    [&](std::size_t i) { return holds(live_tree, entries[i], true); });
}

Selection fetch_list(const Selection& content, const Selection& tree) {
  Selection list;
  std::unordered_set<std::string_view> seen;
  seen.reserve(content.size() + tree.size());
  for (const Selection* part : {&content, &tree})
    for (const manifest::FileEntry* e : *part)
      if (seen.insert(e->sha256).second) list.push_back(e);
  return list;
}

std::uint64_t download_total(const Selection& list) {
  std::uint64_t total = 0;
  for (const manifest::FileEntry* e : list) total += e->zsize.value_or(e->size);
  return total;
}

std::uint64_t space_needed(const Selection& fetched, const Selection& copies) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t sum = 0;
  for (const Selection* part : {&fetched, &copies})
    for (const manifest::FileEntry* e : *part) {
      if (e->size > kMax - sum) return kMax;
      sum += e->size;
    }
  return sum;
}

std::optional<std::uint64_t> free_space(const std::filesystem::path& path) {
  if (path.native().find('\0') != std::string::npos) return std::nullopt;
  struct statvfs st{};
  if (::statvfs(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
}

support::Result<void, InstallError> check_space(std::uint64_t need, std::optional<std::uint64_t> free) {
  if (free && *free < need) return std::unexpected(InstallError::no_space(need, *free));
  return {};
}

}  // namespace install
