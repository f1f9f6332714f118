#pragma once
// A file read through a read-only map: a document far larger than memory should hold is read
// in place by the page cache, and what is read is treated as outside input.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "support/result.h"

namespace platform {

class MappedFile {
 public:
  // Maps the regular file at path, opened without following a link; a link, a folder or any
  // other kind of file is refused, and so is a file longer than max_bytes (EFBIG). The error is
  // an errno.
  static support::Result<MappedFile, int> open(const std::filesystem::path& path, std::uint64_t max_bytes);

  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

  // Whether everything read so far was the file as it was mapped. A file cut short under the map
  // reads as zeros from there on instead of ending the process with SIGBUS, and a file written
  // to since it was mapped (its change time moved) may have shown other bytes than before: both
  // answer false, and whatever was made of the bytes is to be thrown away.
  bool intact() const;

 private:
  MappedFile(int fd, void* data, std::size_t size, const struct timespec& changed);
  void release();

  int fd_ = -1;
  void* data_ = nullptr;
  std::size_t size_ = 0;
  int guard_ = -1;  // the slot that turns a SIGBUS inside the map into zeros
  struct timespec changed_ {};
};

}  // namespace platform
