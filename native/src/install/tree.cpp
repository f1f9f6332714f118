#include "install/tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <string>
#include <system_error>

#include "install/blobs.h"
#include "install/parallel_hash.h"
#include "install/pause_points.h"
#include "log/log.h"
#include "platform/durable.h"
#include "platform/fd.h"
#include "support/permission_bits.h"

namespace install {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTarget = "app_lib::install";

std::unexpected<InstallError> io_error(const std::error_code& ec) {
  return std::unexpected(InstallError::from_errno(ec.value()));
}

// An error of the not-found kind with a text of our own.
std::unexpected<InstallError> not_found(std::string text) {
  return std::unexpected(InstallError(InstallError::Io{std::move(text)}));
}

bool present(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

void remove_all_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

void rename_quietly(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
}

support::Result<void, InstallError> move(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) return io_error(ec);
  return {};
}

// A fresh file at `to`, never a write through an existing name: `to` may be a hard link into
// the live tree when a list names one path twice.
support::Result<void, InstallError> copy_fresh(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::remove(to, ec);
  fs::copy_file(from, to, ec);
  if (ec) return io_error(ec);
  return {};
}

std::uint64_t entry_size(const manifest::TreeRef& tree, std::size_t i) { return tree.files[i].size; }

// A link in the live tree, or a file below a folder link there, is never linked into the new
// one: it is no file this launcher wrote, and the mode set below would reach whatever it is.
bool live_copy_matches(const fs::path& live, const fs::path& relative, const manifest::FileEntry& entry) {
  if (platform::link_on_the_way(live, relative)) return false;
  const fs::path file = live / relative;
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(file, ec))) return false;
  const std::uintmax_t length = fs::file_size(file, ec);
  if (ec || length != entry.size) return false;
  auto digest = hash_file(file);
  return digest && *digest == entry.sha256;
}

}  // namespace

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
  fs::path base = path;
  if (!base.has_filename() && base.has_relative_path()) base = base.parent_path();  // "a/b/" names b
  std::string name = base.filename().native();
  name += suffix;
  base.replace_filename(name);
  return base;
}

support::Result<void, InstallError> materialize_tree(const manifest::TreeRef& tree, const fs::path& live,
                                                     const fs::path& staging, const fs::path& new_dir) {
  std::error_code ec;
  if (fs::exists(new_dir, ec)) {
    fs::remove_all(new_dir, ec);
    if (ec) return io_error(ec);
  }
  fs::create_directories(new_dir, ec);
  if (ec) return io_error(ec);

  // Only the live tree is hashed, and the loop below writes only under new_dir, so every
  // answer can be worked out first, all at once.
  const auto reusable = map_files<std::uint8_t>(
      tree.files.size(), [&](std::size_t i) { return entry_size(tree, i); },
      [&](std::size_t i) {
        auto relative = manifest::safe_relative_path(tree.files[i].path);
        return relative && live_copy_matches(live, *relative, tree.files[i]);
      },
      hash_limits_for({live}));

  std::size_t linked = 0;
  std::size_t staged = 0;
  for (std::size_t i = 0; i < tree.files.size(); ++i) {
    const manifest::FileEntry& entry = tree.files[i];
    auto relative = manifest::safe_relative_path(entry.path);
    if (!relative) continue;
    const fs::path destination = new_dir / *relative;
    fs::create_directories(destination.parent_path(), ec);
    if (ec) return io_error(ec);

    const fs::path live_file = live / *relative;
    if (reusable[i]) {
      ++linked;
      fs::remove(destination, ec);
      fs::create_hard_link(live_file, destination, ec);
      if (ec) TRY_VOID(copy_fresh(live_file, destination));
    } else {
      logging::debug(kTarget, "tree: {} <- staged blob {} ({} bytes)", entry.path, entry.sha256, entry.size);
      ++staged;
      const fs::path blob = staging / entry.sha256;
      if (!present(blob)) {
        return not_found("tree file " + entry.path + " has no staged blob " + entry.sha256);
      }
      TRY_VOID(copy_fresh(blob, destination));
    }
    if (const auto mode = support::permission_bits(entry.mode); mode != 0)
      fs::permissions(destination, static_cast<fs::perms>(mode), fs::perm_options::replace | fs::perm_options::nofollow,
                      ec);
  }
  logging::info(kTarget, "tree: assembled {} files: {} linked from the live copy, {} from staging",
                   tree.files.size(), linked, staged);
  return {};
}

namespace {

bool shares_data(const fs::path& file) {
  struct stat st {};
  return ::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1;
}

}  // namespace

support::Result<void, InstallError> verify_tree(const manifest::TreeRef& tree, const fs::path& folder,
                                                TreeFlush flush) {
  // Every file is hashed at once; the failure first in list order is the one reported, and a
  // mismatch before any flush failure.
  std::mutex mutex;
  std::optional<std::pair<std::size_t, InstallError>> first;
  std::optional<std::pair<std::size_t, InstallError>> first_unflushed;
  for_each_file(
      tree.files.size(), [&](std::size_t i) { return entry_size(tree, i); },
      [&](std::size_t i) {
        const manifest::FileEntry& entry = tree.files[i];
        auto relative = manifest::safe_relative_path(entry.path);
        if (!relative) return;
        const fs::path file = folder / *relative;
        auto digest = hash_file(file);
        if (digest && *digest == entry.sha256) {
          // A file linked from the live tree shares data that reached the disk when that tree
          // was swapped in; its new name is flushed with its folder below. A copy is flushed
          // here, still in the page cache from the hashing.
          if (flush == TreeFlush::None || shares_data(file)) return;
          auto flushed = platform::flush_file(file);
          if (flushed) return;
          std::lock_guard lock(mutex);
          if (!first_unflushed || i < first_unflushed->first)
            first_unflushed.emplace(i, InstallError::from_errno(flushed.error().code));
          return;
        }
        std::lock_guard lock(mutex);
        if (!first || i < first->first)
          first.emplace(i, InstallError::HashMismatch{entry.path, entry.sha256, digest ? *digest : "missing"});
      },
      hash_limits_for({folder}));
  if (first) return std::unexpected(std::move(first->second));
  if (first_unflushed) return std::unexpected(std::move(first_unflushed->second));
  if (flush == TreeFlush::None) return {};

  // The names: every folder holding a listed file, up to and with the tree's own folder.
  std::set<fs::path> folders{folder};
  for (const manifest::FileEntry& entry : tree.files) {
    auto relative = manifest::safe_relative_path(entry.path);
    if (!relative) continue;
    for (fs::path up = fs::path(*relative).parent_path(); !up.empty(); up = up.parent_path())
      folders.insert(folder / up);
  }
  for (const fs::path& each : folders)
    if (auto flushed = platform::flush_folder(each); !flushed)
      return std::unexpected(InstallError::from_errno(flushed.error().code));
  return {};
}

namespace {

// The renames of a swap or a roll-back on stable storage before anything records them. A
// failure is dropped, as for every folder flush after a rename: the move itself is done.
void flush_renames(const fs::path& live) {
  const fs::path parent = live.parent_path();
  (void)platform::flush_folder(parent.empty() ? fs::path(".") : parent);
}

// Out of the way in one rename first, so a kill during the deletion leaves no half tree under a
// name that anything restores from; .broken is deleted on sight.
void discard(const fs::path& live, const fs::path& path) {
  if (!present(path)) return;
  const fs::path trash = with_suffix(live, ".broken");
  remove_all_quietly(trash);
  rename_quietly(path, trash);
  remove_all_quietly(trash);
  remove_all_quietly(path);  // only when the rename failed
}

bool empty_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_empty(path, ec) && !ec;
}

// One atomic exchange where the file system has it: no moment without a live tree.
// Puts `source` in place of `live`, the replaced tree parked as X.broken (never restored from
// once a later start finds it) until the move succeeds; a failed move puts the live tree back.
support::Result<void, InstallError> replace_through_broken(const fs::path& source, const fs::path& live) {
  const fs::path broken = with_suffix(live, ".broken");
  remove_all_quietly(broken);
  if (present(live)) TRY_VOID(move(live, broken));
  if (auto moved = move(source, live); !moved) {
    if (present(broken)) rename_quietly(broken, live);
    return moved;
  }
  remove_all_quietly(broken);
  return {};
}

support::Result<void, InstallError> replace_dropping(const fs::path& live, const fs::path& new_dir) {
  if (present(live) && ::renameat2(AT_FDCWD, new_dir.c_str(), AT_FDCWD, live.c_str(), RENAME_EXCHANGE) == 0) {
    discard(live, new_dir);
  } else {
    TRY_VOID(replace_through_broken(new_dir, live));
  }
  flush_renames(live);
  return {};
}

}  // namespace

support::Result<void, InstallError> swap_in_tree(const fs::path& live, const fs::path& new_dir, PreviousTree previous) {
  if (previous == PreviousTree::Keep) return replace_dropping(live, new_dir);
  const fs::path old = with_suffix(live, ".old");
  discard(live, old);
  if (present(live)) {
    TRY_VOID(move(live, old));
  } else {
    // Marks a swap under way even without a former tree, so a recovery can undo it.
    std::error_code ec;
    fs::create_directory(old, ec);
    if (ec) return io_error(ec);
  }
  pause_point("swap");
  if (auto moved = move(new_dir, live); !moved) {
    if (empty_folder(old)) remove_all_quietly(old);
    else rename_quietly(old, live);
    return moved;
  }
  flush_renames(live);
  pause_point("swapped");
  return {};
}

void retain_replaced_tree(const fs::path& live) {
  const fs::path old = with_suffix(live, ".old");
  discard(live, with_suffix(live, ".prev"));
  if (present(old) && !empty_folder(old)) rename_quietly(old, with_suffix(live, ".prev"));
  discard(live, old);
  flush_renames(live);
}

void recover_interrupted_swap(const fs::path& live, bool recorded) {
  const fs::path old = with_suffix(live, ".old");
  const fs::path fresh = with_suffix(live, ".new");
  remove_all_quietly(with_suffix(live, ".broken"));
  if (present(old)) {
    if (recorded && present(live)) {
      retain_replaced_tree(live);
    } else {
      // The new tree goes back to X.new first, so a kill here leaves the same case again.
      std::error_code ec;
      if (present(live)) {
        remove_all_quietly(fresh);
        fs::rename(live, fresh, ec);
      }
      if (!ec) {
        if (empty_folder(old)) remove_all_quietly(old);
        else fs::rename(old, live, ec);
      }
    }
  }
  // An assembly, verified or not, is redone by the run.
  if (present(live) || !present(old)) remove_all_quietly(fresh);
}

void drop_previous_tree(const fs::path& live) { discard(live, with_suffix(live, ".prev")); }

bool can_roll_back(const fs::path& live) { return present(with_suffix(live, ".prev")); }

support::Result<void, InstallError> rollback_tree(const fs::path& live) {
  const fs::path prev = with_suffix(live, ".prev");
  if (!present(prev)) return not_found("no retained previous version to roll back to");
  TRY_VOID(replace_through_broken(prev, live));
  flush_renames(live);
  return {};
}

}  // namespace install
