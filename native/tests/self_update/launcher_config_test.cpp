/*
 * Checks that the settings built into the launcher yield a working updater with one endpoint for
 * this machine's system and processor, and a public key that parses.
 */
#include <sys/utsname.h>

#include <gtest/gtest.h>

#include "platform/desktop.h"

#include "self_update/base64.h"
#include "self_update/launcher_updater.h"
#include "self_update/minisign.h"
#include "self_update/updater_config.h"

namespace {

TEST(LauncherUpdaterConfig, BuiltInSettingsMakeAnUpdaterAndTheKeyIsAMinisignKey) {
  const self_update::UpdaterSettings settings = self_update::launcher_updater_settings();
  auto updater = self_update::launcher_updater(settings);
  ASSERT_TRUE(updater.has_value()) << updater.error();
  ASSERT_EQ(updater->endpoints().size(), 1u);
  // The build's own system and processor: a Linux launcher never asks for the macOS bundle.
  struct utsname machine {};
  ASSERT_EQ(::uname(&machine), 0);
  const std::string system = platform::kDesktop == platform::Desktop::MacOS ? "darwin" : "linux";
  EXPECT_EQ(updater->endpoints()[0],
            "https://cdn.quorvander.com/launcher/" + system + "/" + machine.machine + "/latest.json");
  // Order counts in this comparison: the key with the `-app` suffix comes before the plain one.
  EXPECT_EQ(self_update::platform_keys(),
            (std::vector<std::string>{system + "-" + machine.machine + "-app", system + "-" + machine.machine}));
  EXPECT_FALSE(settings.ca_file.has_value());
  EXPECT_FALSE(settings.bundle.has_value());

  // The sizes follow from the key file's form: a 39-character comment prefix, 16 hex digits and a
  // newline make 56 bytes, then 56 base64 characters and a newline make 113. Encoding 113 bytes
  // takes 38 groups of four, so 152.
  EXPECT_EQ(settings.pubkey.size(), 152u);
  auto file = self_update::base64_decode(settings.pubkey);
  ASSERT_TRUE(file.has_value()) << file.error();
  EXPECT_EQ(file->size(), 113u);
  auto key = self_update::minisign::parse_public_key(*file);
  ASSERT_TRUE(key.has_value()) << key.error();
  EXPECT_TRUE(file->starts_with("untrusted comment: minisign public key " +
                                self_update::minisign::key_id_hex(key->key_id) + "\n"));
}

}  // namespace
