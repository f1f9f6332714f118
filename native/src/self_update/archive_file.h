#pragma once
// The update archive on disk beside the bundle while it is downloaded, verified and unpacked:
// however large a server makes it, it never sits in memory.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "platform/fd.h"
#include "support/result.h"

namespace self_update {

class ArchiveFile {
 public:
  ArchiveFile() = default;
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;
  // Unmaps, closes and deletes the file.
  ~ArchiveFile();

  // Creates the new empty file in the bundle's folder, named after the bundle.
  support::Result<void> create_beside(const std::filesystem::path& bundle);
  // 0 or the errno of the write.
  int append(std::string_view piece);
  // The whole file, read-only, valid while this object lives.
  support::Result<std::span<const std::uint8_t>> map();

 private:
  std::filesystem::path path_;
  platform::UniqueFd fd_;
  void* mapped_ = nullptr;
  std::size_t mapped_size_ = 0;
};

}  // namespace self_update
