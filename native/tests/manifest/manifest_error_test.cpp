/*
 * The table fixes the kind and the exact wording that each ManifestError factory produces, so a
 * changed text shows up here.
 */
#include <gtest/gtest.h>

#include "manifest/manifest.h"

namespace {

using manifest::ManifestError;

TEST(ManifestError, DisplayTexts) {
  const struct {
    ManifestError error;
    ManifestError::Kind kind;
    const char* text;
  } cases[] = {
      {ManifestError::bad_signature(), ManifestError::Kind::BadSignature,
       "manifest signature is not valid for this launcher's public key"},
      {ManifestError::malformed("signature is not 64 bytes"), ManifestError::Kind::Malformed,
       "manifest is malformed: signature is not 64 bytes"},
      {ManifestError::expired("2024-01-01T00:00:00Z"), ManifestError::Kind::Expired,
       "manifest expired at 2024-01-01T00:00:00Z, so it was refused (possible freeze attack, or a stale mirror)"},
      {ManifestError::rollback(41, 18446744073709551615u), ManifestError::Kind::Rollback,
       "manifest release_counter 41 is older than 18446744073709551615 already seen, so it was refused (rollback)"},
      {ManifestError::launcher_too_old("0.7.2", "0.7.1"), ManifestError::Kind::LauncherTooOld,
       "manifest requires launcher 0.7.2, this is 0.7.1. Update the launcher first"},
      {ManifestError::unsafe_path("../x"), ManifestError::Kind::UnsafePath, "unsafe path in manifest: ../x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(c.error.message(), c.text);
  }
}

}  // namespace
