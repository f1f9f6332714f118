#pragma once
// Whether a file lies on a disk that seeks (a spinning one) or not.
#include <filesystem>
#include <sys/types.h>

namespace platform {

enum class Storage { Rotational, NotRotational, Unknown };

// The kernel's word for the block device holding path ("queue/rotational" of the device, or of
// the disk a partition lies on). Unknown when the file system has no block device of its own
// (tmpfs, overlay, network file systems) or the answer cannot be read.
Storage storage_of(const std::filesystem::path& path);

// The same for a device number, looked up under sys_dev_block (normally /sys/dev/block).
Storage storage_of_device(dev_t device, const std::filesystem::path& sys_dev_block);

}  // namespace platform
