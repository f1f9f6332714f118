#include <openssl/evp.h>
#include <zstd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/text.h"
#include "report/upload.h"

namespace {

using nlohmann::ordered_json;

std::string unbase64(const std::string& text) {
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return "<not base64>";
  std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

std::string unzstd(const std::string& frame) {
  EXPECT_EQ(ZSTD_findFrameCompressedSize(frame.data(), frame.size()), frame.size()) << "one frame";
  auto size = ZSTD_getFrameContentSize(frame.data(), frame.size());
  if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN) return "<not zstd>";
  std::string out(size, '\0');
  auto n = ZSTD_decompress(out.data(), out.size(), frame.data(), frame.size());
  if (ZSTD_isError(n)) return "<not zstd>";
  out.resize(n);
  return out;
}

ordered_json body_of(const std::optional<std::string>& version, const std::string& note,
                     const std::optional<std::string>& reply, const std::string& text = "report text\n") {
  auto body = report::upload_body("0a1b2c3d-4e5f-4071-8293-a4b5c6d7e8f9", version, note, reply, text);
  if (!body) {
    ADD_FAILURE() << body.error();
    return nullptr;
  }
  EXPECT_EQ(ordered_json::parse(*body).dump(), *body) << "compact";
  return ordered_json::parse(*body);
}

std::vector<std::string> keys(const ordered_json& j) {
  std::vector<std::string> out;
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
  return out;
}

TEST(UploadBody, AllKeysInByteOrderWithTrimmedNoteAndReply) {
  ordered_json body = body_of("1.4.2", "  it crashed \n", " \tsomeone@example.org  ");
  EXPECT_EQ(keys(body), (std::vector<std::string>{"bundle", "bundleEncoding", "gameVersion", "installId",
                                                  "launcherVersion", "note", "os", "platform", "replyEmail"}));
  EXPECT_EQ(unzstd(unbase64(body["bundle"])), "report text\n");
  EXPECT_EQ(body["bundleEncoding"], "zstd");
  EXPECT_EQ(body["gameVersion"], "1.4.2");
  EXPECT_EQ(body["installId"], "0a1b2c3d-4e5f-4071-8293-a4b5c6d7e8f9");
  EXPECT_EQ(body["launcherVersion"], "0.7.1");
  EXPECT_EQ(body["note"], "it crashed");
  EXPECT_EQ(body["os"], "macos x86_64");
  EXPECT_EQ(body["platform"], "macos");
  EXPECT_EQ(body["replyEmail"], "someone@example.org");
}

TEST(UploadBody, OptionalKeysLeftOut) {
  struct Case {
    const char* why;
    std::optional<std::string> version;
    std::string note;
    std::optional<std::string> reply;
    std::vector<std::string> present;
  };
  const std::vector<std::string> always = {"bundle", "bundleEncoding", "installId", "launcherVersion", "os", "platform"};
  const Case cases[] = {
      {"nothing optional", std::nullopt, "", std::nullopt, always},
      {"white space only", std::nullopt, " \n\t\u3000", std::string("  \u00a0"), always},
      {"no build, reply kept", std::nullopt, "", std::string("not an address"),
       {"bundle", "bundleEncoding", "installId", "launcherVersion", "os", "platform", "replyEmail"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ordered_json body = body_of(c.version, c.note, c.reply);
    EXPECT_EQ(keys(body), c.present);
    if (body.contains("replyEmail")) {
      EXPECT_EQ(body["replyEmail"], "not an address");
    }
  }
}

TEST(UploadBody, NoteIsCutTo2000CodePointsAfterTrimming) {
  std::string note;
  for (int i = 0; i < 2500; ++i) note += "\u00e9";
  std::string expected;
  for (int i = 0; i < 2000; ++i) expected += "\u00e9";
  EXPECT_EQ(body_of(std::nullopt, "  " + note, std::nullopt)["note"], expected);

  // The cut comes after the trim, so a blank that lands last stays.
  std::string spaced = std::string(1999, 'x') + " yyy";
  EXPECT_EQ(body_of(std::nullopt, spaced, std::nullopt)["note"], std::string(1999, 'x') + " ");
}

TEST(UploadBody, TheBundleHoldsTheCutText) {
  std::string text(300'000, 'r');
  ordered_json body = body_of(std::nullopt, "", std::nullopt, text);
  EXPECT_EQ(unzstd(unbase64(body["bundle"])), report::cut_to_upload_size(text));
}

std::string marker(std::size_t excess) {
  return fmt::format("\n\n<... {} bytes cut to fit the upload; the saved file has them ...>\n\n", excess);
}

TEST(UploadCut, KeepsHeadAndTailOnCharacterBoundaries) {
  const std::string euro = "\u20ac";  // three bytes
  std::string straddling = "a";
  while (straddling.size() < 300'000) straddling += euro;  // boundaries at 1 + 3k
  struct Case {
    const char* why;
    std::string text;
    std::size_t head;  // bytes of the text kept in front, npos when sent whole
  };
  const Case cases[] = {
      {"at the limit", std::string(245'760, 'a'), std::string::npos},
      {"one byte over", std::string(245'761, 'a'), 49'152},
      {"character across the head's end", straddling, 49'150},
      {"far over", std::string(1'000'000, 'b'), 49'152},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string cut = report::cut_to_upload_size(c.text);
    if (c.head == std::string::npos) {
      EXPECT_EQ(cut, c.text);
      continue;
    }
    EXPECT_LE(cut.size(), report::kUploadTextLimit);
    EXPECT_EQ(platform::lossy_utf8(cut), cut) << "no character split";
    EXPECT_EQ(cut.substr(0, c.head), c.text.substr(0, c.head));
    const std::string m = marker(c.text.size() - report::kUploadTextLimit);
    ASSERT_EQ(cut.substr(c.head, m.size()), m);
    std::string tail = cut.substr(c.head + m.size());
    EXPECT_TRUE(c.text.ends_with(tail));
    EXPECT_GE(tail.size() + 3, report::kUploadTextLimit - c.head - m.size()) << "the tail is as long as fits";
  }
  EXPECT_EQ(report::cut_to_upload_size(std::string(245'761, 'a')).size(), report::kUploadTextLimit);
}

}  // namespace
