#include "platform/storage.h"

#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::Storage;

// A small /sys/dev/block: numbers linking to device folders, as the kernel lays them out.
struct FakeSys {
  testkit::ScratchDir dir;
  fs::path dev_block = dir / "dev/block";

  FakeSys() { fs::create_directories(dev_block); }
  // A device folder at devices/{name} with its queue's answer (none: no queue folder).
  void device(const std::string& name, const std::string& number, std::optional<std::string> rotational,
              bool partition = false) {
    const fs::path folder = dir / "devices" / name;
    fs::create_directories(folder);
    if (rotational) {
      fs::create_directories(folder / "queue");
      testkit::write_file(folder / "queue/rotational", *rotational);
    }
    if (partition) testkit::write_file(folder / "partition", "1\n");
    fs::create_directory_symlink(fs::relative(folder, dev_block), dev_block / number);
  }
};

TEST(StorageOf, ReadsTheDisksQueueAndNothingElse) {
  FakeSys sys;
  sys.device("sda", "8:0", "1\n");
  sys.device("sda/sda1", "8:1", std::nullopt, true);
  sys.device("nvme0n1", "259:0", "0\n");
  sys.device("nvme0n1/nvme0n1p2", "259:2", std::nullopt, true);
  sys.device("dm-0", "253:0", "0\n");
  sys.device("odd", "7:0", "yes\n");
  sys.device("bare", "7:1", std::nullopt);
  struct Case {
    unsigned major, minor;
    Storage expected;
  };
  const Case cases[] = {
      {8, 0, Storage::Rotational},      {8, 1, Storage::Rotational},  // a partition answers for its disk
      {259, 0, Storage::NotRotational}, {259, 2, Storage::NotRotational},
      {253, 0, Storage::NotRotational}, {7, 0, Storage::Unknown},     // an answer that is no number
      {7, 1, Storage::Unknown},         {0, 42, Storage::Unknown},    // no queue; no block device
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.major << ":" << c.minor);
    EXPECT_EQ(platform::storage_of_device(makedev(c.major, c.minor), sys.dev_block), c.expected);
  }
}

TEST(StorageOf, FileSystemsWithoutABlockDeviceAreUnknown) {
  EXPECT_EQ(platform::storage_of("/proc/self"), Storage::Unknown);
  EXPECT_EQ(platform::storage_of("/no/such/file"), Storage::Unknown);
}

}  // namespace
