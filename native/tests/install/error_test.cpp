/*
 * Compares the messages of install errors, as text() gives them, with whole strings, so that any
 * change of wording shows.
 */
#include "install/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <limits>

namespace {

using install::InstallError;

TEST(InstallError, DisplayTexts) {
  // Megabytes are units of 1048576 bytes, rounded down: 2097151 is one byte short of 2 MB and
  // prints as 1. The largest 64-bit number gives 17592186044415. from_errno adds the system's text
  // and the number.
  struct Case {
    InstallError error;
    const char* text;
  } cases[] = {
      {InstallError::Io{"No space left on device (os error 28)"}, "io: No space left on device (os error 28)"},
      {InstallError::from_errno(ENOENT), "io: No such file or directory (os error 2)"},
      {InstallError::Download{"http://cdn/blobs/ab/abc", "HTTP status client error (404 Not Found)"},
       "download failed for http://cdn/blobs/ab/abc: HTTP status client error (404 Not Found)"},
      {InstallError::HashMismatch{"data/a.pak", "aa", "bb"},
       "hash mismatch for data/a.pak: manifest says aa, downloaded bytes are bb"},
      {InstallError::no_space(3145728, 2097151), "not enough disk space: 3 MB required, 1 MB free"},
      {InstallError::no_space(std::numeric_limits<std::uint64_t>::max(), 0),
       "not enough disk space: 17592186044415 MB required, 0 MB free"},
      {InstallError::Cancelled{}, "cancelled"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.text(), c.text);
}

}  // namespace
