#include <array>
#include <regex>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "report/install_id.h"
#include "report/siphash.h"
#include "support/file_tree.h"
#include "support/scratch_dir.h"

namespace {

std::vector<unsigned char> counting_bytes(std::size_t n) {
  std::vector<unsigned char> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(i);
  return bytes;
}

TEST(SipHash, MatchesKnownVectors) {
  std::array<unsigned char, 16> counting_key{};
  for (int i = 0; i < 16; ++i) counting_key[i] = static_cast<unsigned char>(i);
  const std::array<unsigned char, 16> zero_key{};
  struct Case {
    const std::array<unsigned char, 16>& key;
    std::size_t length;
    unsigned c, d;
    std::uint64_t expected;
  };
  const Case cases[] = {
      // SipHash-2-4 with the reference key 00..0f over 00..(n-1), from the designers' paper.
      {counting_key, 0, 2, 4, 0x726fdb47dd0e0e31ULL},
      {counting_key, 1, 2, 4, 0x74f839c593dc67fdULL},
      {counting_key, 15, 2, 4, 0xa129ca6149be45e5ULL},
      // SipHash-1-3 with a zero key, as CPython 3.11 hashes bytes with PYTHONHASHSEED=0.
      {zero_key, 8, 1, 3, 0xead411e67ebe2eeaULL},
      {zero_key, 15, 1, 3, 0xf30eb725bb91c9eaULL},
      {zero_key, 64, 1, 3, 0x75e05fd5bbc870c6ULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "length " << c.length << " rounds " << c.c << "-" << c.d);
    auto value = report::siphash(c.key, counting_bytes(c.length), c.c, c.d);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, c.expected);
  }
  const std::string abc = "abc";
  EXPECT_EQ(report::siphash(zero_key, {reinterpret_cast<const unsigned char*>(abc.data()), abc.size()}, 1, 3),
            0xc03bc3a0042630f2ULL);
}

const std::regex kNewId("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

TEST(InstallId, KeepsAWellFormedIdAsWritten) {
  testkit::ScratchDir root;
  const std::string upper = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
  testkit::put_file(root / "install-id", upper + "\n");
  EXPECT_EQ(report::install_id(root.path()), upper);
  EXPECT_EQ(testkit::read_file(root / "install-id"), upper + "\n") << "a valid id is not rewritten";
}

TEST(InstallId, ReplacesAMissingOrMalformedIdWithANewOne) {
  struct Case {
    const char* why;
    std::optional<std::string> content;
  };
  const Case cases[] = {
      {"missing", std::nullopt},
      {"35 characters", "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f"},
      {"dash out of place", "0a1b2c3d4-e5f-6071-8293-a4b5c6d7e8f9"},
      {"not hexadecimal", "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8fg"},
      {"not UTF-8", "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8\xff\xfe"},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    testkit::ScratchDir root;
    if (c.content) testkit::put_file(root / "install-id", *c.content);
    std::string id = report::install_id(root.path());
    EXPECT_TRUE(std::regex_match(id, kNewId)) << id;
    EXPECT_EQ(testkit::read_file(root / "install-id"), id) << "saved without a line end";
    EXPECT_EQ(report::install_id(root.path()), id) << "the saved id is used from then on";
  }
}

TEST(InstallId, ALinkAtTheNameIsReplacedNotWrittenThrough) {
  testkit::ScratchDir scratch;
  testkit::put_file(scratch / "outside/victim", "precious");
  std::filesystem::create_directories(scratch / "root");
  std::filesystem::create_symlink(scratch / "outside/victim", scratch / "root/install-id");

  std::string id = report::install_id(scratch / "root");

  EXPECT_EQ(testkit::read_file(scratch / "outside/victim"), "precious");
  EXPECT_FALSE(std::filesystem::is_symlink(scratch / "root/install-id"));
  EXPECT_EQ(testkit::read_file(scratch / "root/install-id"), id);
}

TEST(InstallId, NewIdsDifferAndTheRootIsCreated) {
  testkit::ScratchDir scratch;
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    auto root = scratch / ("nested/root" + std::to_string(i));
    std::string id = report::install_id(root);
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    EXPECT_TRUE(std::filesystem::exists(root / "install-id"));
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 20u);
}

TEST(InstallId, NeverFailsWhenItCannotSave) {
  testkit::ScratchDir scratch;
  testkit::put_file(scratch / "file", "x");
  // The root lies below a regular file, so neither the folder nor the id can be made.
  std::string first = report::install_id(scratch / "file/root");
  EXPECT_TRUE(std::regex_match(first, kNewId)) << first;
  EXPECT_NE(report::install_id(scratch / "file/root"), first) << "nothing was saved, so another id is made";
}

}  // namespace
