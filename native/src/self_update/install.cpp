#include "self_update/install.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log/log.h"
#include "platform/durable.h"
#include "platform/text.h"
#include "self_update/kept_bundle.h"
#include "self_update/leftovers.h"
#include "self_update/outside_text.h"
#include "support/permission_bits.h"

namespace self_update {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kLogTarget = "quor_self_update";

struct ReadFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteFree {
  void operator()(archive* a) const { archive_write_free(a); }
};

std::string archive_text(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "unknown archive error";
}

// An entry's name split at its first '/': the top-level folder it lies in, and its path inside
// the bundle (empty for the top folder itself). libarchive's own absolute-path guard cannot be
// used, since the paths handed to it are absolute (under `dest`), so that check happens here
// on the archive's own name.
struct EntryName {
  std::string top;
  std::string inner;
};

// `tar -C dir .` names every entry after "./"; such an archive reads like one without it, and
// its "./" entry (the archive's root, empty here) holds nothing to unpack.
std::string_view without_dot_prefix(std::string_view path) {
  while (path.starts_with("./")) {
    path.remove_prefix(2);
    while (path.starts_with('/')) path.remove_prefix(1);
  }
  return path == "." ? std::string_view{} : path;
}

support::Result<EntryName> split_name(const char* name) {
  if (!name) return support::fail("the archive holds an entry without a name");
  std::string_view path = without_dot_prefix(name);
  if (path.starts_with('/'))
    return support::fail(fmt::format("the archive entry `{}` has an absolute path", platform::lossy_utf8(path)));
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..")
      return support::fail(
          fmt::format("the archive entry `{}` would be written outside the bundle", platform::lossy_utf8(path)));
    start = end + 1;
  }
  std::size_t slash = path.find('/');
  if (slash == std::string_view::npos) return EntryName{std::string(path), {}};
  std::string_view rest = path.substr(slash + 1);
  while (rest.starts_with('/')) rest.remove_prefix(1);
  return EntryName{std::string(path.substr(0, slash)), std::string(rest)};
}

// Whether a symbolic link at `inner` (a path inside the bundle) with this target points inside
// the bundle. Only leading ".." are allowed: the folders above the link are real ones (nothing
// is written through a link), so climbing them is what it looks like, while a ".." after a
// name could climb out of wherever a link of that name leads.
bool link_stays_inside(std::string_view inner, std::string_view target) {
  if (target.empty() || target.starts_with('/')) return false;
  auto for_each_piece = [](std::string_view path, auto&& visit) {
    for (std::size_t start = 0; start <= path.size();) {
      std::size_t end = path.find('/', start);
      if (end == std::string_view::npos) end = path.size();
      const std::string_view piece = path.substr(start, end - start);
      if (!piece.empty() && piece != "." && !visit(piece)) return false;
      start = end + 1;
    }
    return true;
  };
  std::size_t depth = 0;  // folders above the link inside the bundle, plus the link itself
  for_each_piece(inner, [&](std::string_view) {
    ++depth;
    return true;
  });
  if (depth > 0) --depth;
  bool named = false;
  return for_each_piece(target, [&](std::string_view piece) {
    if (piece != "..") {
      named = true;
      return true;
    }
    if (named || depth == 0) return false;
    --depth;
    return true;
  });
}

// Only files, folders and symbolic links that stay inside are unpacked, with permission bits
// alone; a device, a FIFO or a set-id file has no place in the launcher's bundle.
support::Result<void> check_entry(archive_entry* entry, const std::string& inner) {
  // A hard link names an earlier entry of the archive, which passed this check itself.
  const auto type = archive_entry_hardlink(entry) ? AE_IFREG : archive_entry_filetype(entry);
  switch (type) {
    case AE_IFREG:
    case AE_IFDIR: break;
    case AE_IFLNK: {
      const char* target = archive_entry_symlink(entry);
      if (!link_stays_inside(inner, target ? target : ""))
        return support::fail(fmt::format("the archive entry `{}` is a symbolic link leading outside the bundle",
                                         platform::lossy_utf8(inner)));
      break;
    }
    default:
      return support::fail(fmt::format("the archive entry `{}` is not a file, a folder or a symbolic link",
                                       platform::lossy_utf8(inner)));
  }
  archive_entry_set_perm(entry, support::permission_bits(archive_entry_perm(entry)));
  return {};
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) logging::warn(kLogTarget, "could not remove {}: {}", platform::display(path), platform::os_error(ec.value()));
}

// An update killed before or right after its swap leaves its temporary folder (the half-unpacked
// new bundle, or the old one) under a random name no later run would pick again.
void remove_leftover_siblings(const fs::path& bundle) {
  for (std::string_view what : {"update", "old"}) {
    const std::string prefix = fmt::format(".{}.{}-", bundle.filename().string(), what);
    for (const fs::path& leftover : leftover_temporaries(bundle.parent_path(), prefix, fs::file_type::directory))
      remove_quietly(leftover);
  }
}

support::Result<fs::path> make_sibling_folder(const fs::path& bundle, std::string_view what) {
  std::string tmpl = (bundle.parent_path() / fmt::format(".{}.{}-XXXXXX", bundle.filename().string(), what)).string();
  if (!::mkdtemp(tmpl.data()))
    return support::fail(fmt::format("could not create a temporary folder beside {}: {}", platform::display(bundle),
                                     platform::os_error(errno)));
  return fs::path(tmpl);
}

// libarchive reports a failed write (a full disk) as a mere warning and goes on, leaving a hole
// where the data belonged: anything short of ARCHIVE_OK is a failure here.
support::Result<void> copy_data(archive* in, archive* out, const std::string& inner) {
  const void* block = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  for (;;) {
    int r = archive_read_data_block(in, &block, &size, &offset);
    if (r == ARCHIVE_EOF) return {};
    if (r != ARCHIVE_OK) return support::fail("could not read the update archive: " + archive_text(in));
    if (archive_write_data_block(out, block, size, offset) != ARCHIVE_OK)
      return support::fail(fmt::format("could not unpack `{}` from the update archive: {}", platform::lossy_utf8(inner),
                                       archive_text(out)));
  }
}

// Whether `inner` names, inside `root`, a regular file reached through real folders only: no
// piece of the way is a symbolic link that could lead elsewhere.
support::Result<struct stat> regular_file_inside(const fs::path& root, const fs::path& inner, std::string_view what) {
  fs::path at = root;
  struct stat info {};
  const auto last = std::prev(inner.end());
  for (auto piece = inner.begin(); piece != inner.end(); ++piece) {
    at /= *piece;
    if (::lstat(at.c_str(), &info) != 0)
      return support::fail(fmt::format("{} `{}` is missing from the update archive", what, platform::display(inner)));
    const bool wanted = piece == last ? S_ISREG(info.st_mode) : S_ISDIR(info.st_mode);
    if (!wanted)
      return support::fail(fmt::format("{} `{}` is not a regular file inside the update archive's bundle", what,
                                       platform::display(inner)));
  }
  return info;
}

}  // namespace

support::Result<void> unpack_bundle_archive(std::span<const std::uint8_t> bytes, const fs::path& dest) {
  std::unique_ptr<archive, ReadFree> in(archive_read_new());
  std::unique_ptr<archive, WriteFree> out(archive_write_disk_new());
  if (!in || !out) return support::fail("could not unpack the update archive: out of memory");
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);
  if (archive_read_open_memory(in.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    return support::fail("could not read the update archive: " + archive_text(in.get()));

  const std::string root = dest.string();
  std::optional<std::string> top;  // the one top-level folder, named by the first entry
  for (;;) {
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return support::fail("could not read the update archive: " + archive_text(in.get()));
    // A header warning (a time stamp or an extended attribute it cannot read) changes nothing
    // that is written.
    if (r == ARCHIVE_WARN)
      logging::warn(kLogTarget, "update archive: {}", shorten(archive_text(in.get()), kErrorBytes));

    auto [entry_top, inner] = TRY(split_name(archive_entry_pathname(entry)));
    if (entry_top.empty()) {
      if (archive_entry_filetype(entry) != AE_IFDIR)
        return support::fail("the update archive holds a file where its root folder `./` belongs");
      continue;
    }
    if (!top) top = entry_top;
    if (entry_top != *top)
      return support::fail(fmt::format("the update archive holds `{}` beside its top-level folder `{}`",
                                       platform::lossy_utf8(entry_top), platform::lossy_utf8(*top)));
    if (inner.empty()) {
      if (archive_entry_filetype(entry) != AE_IFDIR)
        return support::fail(fmt::format("the update archive holds `{}` at its top level, where its one folder belongs",
                                         platform::lossy_utf8(entry_top)));
      continue;  // the bundle's own top folder
    }
    archive_entry_set_pathname(entry, (root + "/" + inner).c_str());
    if (const char* link = archive_entry_hardlink(entry)) {
      auto target = TRY(split_name(link));
      if (target.top != *top)
        return support::fail(fmt::format("the archive entry `{}` links to `{}` outside the bundle", inner,
                                         platform::lossy_utf8(link)));
      if (target.inner.empty())
        return support::fail(fmt::format("the archive entry `{}` links to the bundle's top folder", inner));
      // A hard link to a symbolic link is that link again, under a name no link check saw.
      if (!regular_file_inside(dest, target.inner, "the hard link's target"))
        return support::fail(fmt::format("the archive entry `{}` is a hard link to `{}`, which is not a regular file",
                                         platform::lossy_utf8(inner), platform::lossy_utf8(target.inner)));
      archive_entry_set_hardlink(entry, (root + "/" + target.inner).c_str());
    }
    TRY_VOID(check_entry(entry, inner));
    const bool plain_file = !archive_entry_hardlink(entry) && archive_entry_filetype(entry) == AE_IFREG;
    const la_int64_t size = archive_entry_size(entry);

    if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
      return support::fail(fmt::format("could not unpack `{}` from the update archive: {}", platform::lossy_utf8(inner),
                                       archive_text(out.get())));
    if (size > 0) TRY_VOID(copy_data(in.get(), out.get(), inner));
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
      return support::fail(fmt::format("could not unpack `{}` from the update archive: {}", platform::lossy_utf8(inner),
                                       archive_text(out.get())));
    if (plain_file) {
      struct stat written {};
      if (::lstat((root + "/" + inner).c_str(), &written) != 0 || !S_ISREG(written.st_mode) ||
          written.st_size != size)
        return support::fail(fmt::format("`{}` was not unpacked whole from the update archive ({} bytes expected)",
                                         platform::lossy_utf8(inner), size));
    }
  }
  if (!top) return support::fail("the update archive is empty");
  if (archive_write_close(out.get()) != ARCHIVE_OK)
    return support::fail("could not unpack the update archive: " + archive_text(out.get()));
  return {};
}

support::Result<void, int> exchange_folders(const fs::path& a, const fs::path& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) return std::unexpected(errno);
  return {};
}

support::Result<void> replace_by_renames(const fs::path& fresh, const fs::path& bundle, const fs::path& previous) {
  if (::rename(bundle.c_str(), previous.c_str()) != 0)
    return support::fail(fmt::format("could not move the running bundle {} aside: {}", platform::display(bundle),
                                     platform::os_error(errno)));
  if (::rename(fresh.c_str(), bundle.c_str()) != 0) {
    int error = errno;
    if (::rename(previous.c_str(), bundle.c_str()) != 0)
      return support::fail(fmt::format("could not put the new bundle in place at {}: {}; the old bundle was left at {}",
                                       platform::display(bundle), platform::os_error(error),
                                       platform::display(previous)));
    return support::fail(fmt::format("could not put the new bundle in place at {}: {}", platform::display(bundle),
                                     platform::os_error(error)));
  }
  return {};
}

support::Result<void> swap_in(const fs::path& fresh, const fs::path& bundle, const fs::path& previous) {
  auto exchanged = exchange_folders(fresh, bundle);
  if (exchanged) {
    // `fresh` now holds the old bundle.
    if (::rename(fresh.c_str(), previous.c_str()) != 0) {
      int error = errno;
      // The new bundle stays: it passed every check. The old one waits under its temporary
      // name, which the next update clears.
      logging::warn(kLogTarget, "could not keep the old bundle as {}: {}", platform::display(previous),
                    platform::os_error(error));
    }
    return {};
  }
  if (exchanged.error() != EINVAL && exchanged.error() != ENOSYS && exchanged.error() != ENOTSUP)
    return support::fail(fmt::format("could not swap the new bundle in at {}: {}", platform::display(bundle),
                                     platform::os_error(exchanged.error())));
  logging::debug(kLogTarget, "the file system cannot swap folders ({}); moving them instead",
                 platform::os_error(exchanged.error()));
  return replace_by_renames(fresh, bundle, previous);
}

support::Result<void> check_program(const fs::path& fresh, const fs::path& program) {
  const struct stat info = TRY(regular_file_inside(fresh, program, "the launcher program"));
  if ((info.st_mode & S_IXUSR) == 0)
    return support::fail(
        fmt::format("the launcher program `{}` in the update archive is not executable", platform::display(program)));
  return {};
}

support::Result<void> install_bundle(std::span<const std::uint8_t> archive, const fs::path& bundle_path,
                                     const fs::path& program) {
  std::error_code ec;
  // Resolved, so that no folder above the temporary one is a symbolic link libarchive refuses.
  fs::path bundle = fs::canonical(bundle_path, ec);
  if (ec)
    return support::fail(fmt::format("could not find the application bundle {}: {}", platform::display(bundle_path),
                                     platform::os_error(ec.value())));
  struct stat info {};
  if (::stat(bundle.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return support::fail(fmt::format("the application bundle {} is not a folder", platform::display(bundle)));

  remove_leftover_siblings(bundle);
  fs::path fresh = TRY(make_sibling_folder(bundle, "update"));
  auto prepared = [&]() -> support::Result<void> {
    TRY_VOID(unpack_bundle_archive(archive, fresh));
    TRY_VOID(check_program(fresh, program));
    // mkdtemp makes the folder private; the new bundle keeps the old one's permissions.
    if (::chmod(fresh.c_str(), info.st_mode & 07777) != 0)
      return support::fail(fmt::format("could not set the permissions of {}: {}", platform::display(fresh),
                                       platform::os_error(errno)));
    // On disk before the swap, so a power cut right after it cannot leave a bundle of empty files.
    if (auto flushed = platform::flush_tree(fresh); !flushed)
      return support::fail(fmt::format("could not flush the new bundle {} to disk: {}",
                                       platform::display(flushed.error().path), flushed.error().message()));
    return {};
  }();
  if (!prepared) {
    remove_quietly(fresh);
    return prepared;
  }

  // An earlier update's old bundle: this launcher runs from the bundle in place, so it is done with.
  const fs::path previous = previous_bundle(bundle);
  remove_kept(previous);
  if (auto swapped = swap_in(fresh, bundle, previous); !swapped) {
    remove_quietly(fresh);
    return swapped;
  }
  (void)platform::flush_folder(bundle.parent_path());
  return {};
}

}  // namespace self_update
