// A repair that finds the blob of a damaged tree file already staged, as a run that stopped
// after its fetches leaves it (killed, or failed at the commit), must still rebuild the tree.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/blob_store.h"
#include "support/install_fixture.h"
#include "update/run.h"

namespace {

namespace fs = std::filesystem;
using testkit::InstallFixture;

TEST(RepairResume, AStagedBlobDoesNotHideADamagedLiveFile) {
  InstallFixture f;
  lib::CancelFlag cancel = lib::make_cancel_flag();
  const auto run = [&](bool repair) { return update::run([](const update::ProgressEvent&) {}, cancel, repair); };
  testkit::ReleaseSpec spec;
  spec.tree_root = "Quorvander.app";
  spec.tree_files = {{"Contents/MacOS/Quorvander", testkit::sample_bytes(20'000, 3), 0755, true},
                     {"Contents/Info.plist", "<plist/>", 0, false}};
  spec.content = {{"data/a.pak", testkit::sample_bytes(5'000, 4), 0, false}};
  f.publish(spec);
  ASSERT_TRUE(run(false));

  for (bool content_damaged_too : {false, true}) {
    SCOPED_TRACE(content_damaged_too ? "with damaged content" : "tree only");
    const fs::path exe = f.live_tree(spec) / "Contents/MacOS/Quorvander";
    fs::remove(exe);
    testkit::write_file(exe, "damaged");
    if (content_damaged_too) testkit::write_file(f.root() / "content/data/a.pak", "damaged too");
    fs::create_directories(f.staging());
    testkit::write_file(f.staging() / testkit::sha256_hex(spec.tree_files[0].bytes), spec.tree_files[0].bytes);
    f.server.clear_log();

    auto repaired = run(true);
    ASSERT_TRUE(repaired) << repaired.error();
    EXPECT_EQ(InstallFixture::files_under(f.live_tree(spec)), testkit::expected_files(spec.tree_files));
    EXPECT_EQ(InstallFixture::files_under(f.root() / "content"), testkit::expected_files(spec.content));
    // The staged blob was used, not fetched again.
    EXPECT_EQ(f.server.count(testkit::blob_path(testkit::sha256_hex(spec.tree_files[0].bytes)) + ".zst"), 0u);
  }
}

}  // namespace
