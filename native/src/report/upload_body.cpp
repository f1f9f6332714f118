/*
 * Turns a report's text and its details into the JSON body that post_report sends. The text is
 * cut, then compressed with zstd, then base64-encoded, so the size limit counts plain text and not
 * the bytes sent. A missing version and a blank note or reply address leave their keys out.
 */
#include "report/upload.h"

#include <zstd.h>

#include <fmt/format.h>

#include "lib/version.h"
#include "report/text.h"
#include "support/base64.h"
#include "support/unicode.h"

namespace report {
namespace {

constexpr std::size_t kHeadLimit = 49'152;
constexpr std::size_t kNoteLimit = 2000;  // code points

support::Result<std::string> compress(std::string_view text) {
  // The bound is the largest size zstd can need for this input, so one call suffices; resize then
  // drops the unused end.
  std::string out(ZSTD_compressBound(text.size()), '\0');
  std::size_t n = ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 9);
  if (ZSTD_isError(n)) return support::fail(fmt::format("could not compress the report: {}", ZSTD_getErrorName(n)));
  out.resize(n);
  return out;
}

std::span<const unsigned char> as_bytes(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

}  // namespace

nlohmann::ordered_json to_json(const SentReport& sent) {
  nlohmann::ordered_json out;
  out["path"] = sent.path;
  // Both keys are written in every case, with null for the one that is unset.
  out["ticketCode"] = sent.ticket_code ? nlohmann::ordered_json(*sent.ticket_code) : nullptr;
  out["error"] = sent.error ? nlohmann::ordered_json(*sent.error) : nullptr;
  return out;
}

std::string cut_to_upload_size(std::string_view text) {
  if (text.size() <= kUploadTextLimit) return std::string(text);
  const std::size_t head = boundary_at_or_before(text, kHeadLimit);
  const std::string marker = fmt::format("\n\n<... {} bytes cut to fit the upload; the saved file has them ...>\n\n",
                                         text.size() - kUploadTextLimit);
  // The tail gets what head and marker leave: for 300,000 ASCII bytes the head takes 49,152 and
  // the tail 196,608 minus the marker's length. The head's end rounds down and the tail's start
  // rounds up, so the result can fall short of the limit but not pass it.
  const std::size_t tail = boundary_at_or_after(text, text.size() - (kUploadTextLimit - head - marker.size()));
  std::string out;
  out.reserve(kUploadTextLimit);
  out.append(text.substr(0, head));
  out.append(marker);
  out.append(text.substr(tail));
  return out;
}

support::Result<std::string> upload_body(std::string_view install_id, const std::optional<std::string>& game_version,
                                         std::string_view note, const std::optional<std::string>& reply_email,
                                         std::string_view report_text) {
  const std::string bundle = support::base64_encode(as_bytes(TRY(compress(cut_to_upload_size(report_text)))));
  // An object keyed by a sorted map writes its keys in byte order.
  nlohmann::json body = nlohmann::json::object();
  body["bundle"] = bundle;
  body["bundleEncoding"] = "zstd";
  if (game_version) body["gameVersion"] = *game_version;
  body["installId"] = std::string(install_id);
  body["launcherVersion"] = std::string(lib::kLauncherVersion);
  if (std::string_view trimmed = support::trim_white_space(note); !trimmed.empty())
    body["note"] = std::string(first_code_points(trimmed, kNoteLimit));
  body["os"] = fmt::format("{} x86_64", lib::kPlatform);
  body["platform"] = std::string(lib::kPlatform);
  if (reply_email) {
    if (std::string_view trimmed = support::trim_white_space(*reply_email); !trimmed.empty())
      body["replyEmail"] = std::string(trimmed);
  }
  try {
    // dump throws on text that is not valid UTF-8, which becomes an ordinary failure here.
    return body.dump();
  } catch (const nlohmann::json::exception& e) {
    return support::fail(fmt::format("could not encode the report: {}", e.what()));
  }
}

}  // namespace report
