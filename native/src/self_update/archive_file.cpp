/*
 * Keeps a downloaded archive in a temporary file beside the bundle and hands it out as mapped
 * memory. The calls go in order: create_beside, append for each piece, then map once all pieces
 * are written, because the mapping covers the size found at that moment. The destructor removes
 * mapping and file.
 */
#include "self_update/archive_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "platform/text.h"
#include "self_update/leftovers.h"

namespace self_update {

ArchiveFile::~ArchiveFile() {
  if (mapped_) ::munmap(mapped_, mapped_size_);
  // path_ is set only after mkostemp succeeds, so a failed create_beside leaves nothing to delete
  // here.
  if (!path_.empty()) ::unlink(path_.c_str());
}

support::Result<void> ArchiveFile::create_beside(const std::filesystem::path& bundle) {
  const std::string prefix = fmt::format(".{}.download-", bundle.filename().string());
  // An apply killed mid-download leaves its file under a random name no later run would pick again.
  for (const auto& leftover : leftover_temporaries(bundle.parent_path(), prefix, std::filesystem::file_type::regular))
    ::unlink(leftover.c_str());
  // mkostemp replaces the six X in place: a bundle "Game.app" gives ".Game.app.download-" and six
  // random characters.
  std::string name = (bundle.parent_path() / (prefix + "XXXXXX")).string();
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0)
    return support::fail(fmt::format("cannot create the download file beside {}: {}", platform::display(bundle),
                                     platform::os_error(errno)));
  fd_.reset(fd);
  path_ = std::move(name);
  return {};
}

int ArchiveFile::append(std::string_view piece) { return platform::write_all(fd_.get(), piece); }

support::Result<std::span<const std::uint8_t>> ArchiveFile::map() {
  struct stat st{};
  if (::fstat(fd_.get(), &st) != 0)
    return support::fail("cannot read the downloaded update: " + platform::os_error(errno));
  const auto size = static_cast<std::size_t>(st.st_size);
  // mmap refuses a length of zero, so an empty file becomes an empty span.
  if (size == 0) return std::span<const std::uint8_t>{};
  void* at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd_.get(), 0);
  if (at == MAP_FAILED) return support::fail("cannot read the downloaded update: " + platform::os_error(errno));
  mapped_ = at;
  mapped_size_ = size;
  return std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(at), size);
}

}  // namespace self_update
