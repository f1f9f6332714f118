#include <cstddef>

#include <fmt/format.h>

#include "http/client.h"
#include "log/log.h"
#include "report/upload.h"

namespace report {
namespace {

// The service answers with a ticket code or an error word; anything longer is not such an answer.
constexpr std::size_t kMaxAnswerBytes = 64 * 1024;

std::string status_text(long status) {
  std::string_view reason = http::reason_phrase(status);
  return fmt::format("{} {}", status, reason.empty() ? "<unknown status code>" : reason);
}

}  // namespace

support::Result<std::string> post_report(const std::string& url, const std::string& body) {
  auto client = http::http_client(30);
  if (!client) return support::fail(client.error());

  long status = 0;
  std::string answer;
  auto streamed = client->stream(
      http::Request::post(url, body).header("Content-Type", "application/json"),
      [&](const http::ResponseHead& head) {
        status = head.status;
        return true;
      },
      [&](std::string_view piece) {
        if (piece.size() > kMaxAnswerBytes - answer.size()) return false;
        answer.append(piece);
        return true;
      });
  if (!streamed && streamed.error().stage == http::HttpError::Stage::Send) {
    logging::warn("app_lib::report", "report upload to {} failed: {}", url, streamed.error().text);
    return support::fail("NO_CONNECTION");
  }
  // A body cut short (the time-out or the cap included) reads as null, like one that is not JSON.
  nlohmann::json parsed = nullptr;
  if (streamed) {
    parsed = nlohmann::json::parse(answer, nullptr, false);
    if (parsed.is_discarded()) parsed = nullptr;
  }

  if (status >= 200 && status <= 299) {
    if (parsed.is_object() && parsed.contains("ticketCode") && parsed["ticketCode"].is_string())
      return parsed["ticketCode"].get<std::string>();
    return support::fail("BAD_RESPONSE");
  }
  logging::warn("app_lib::report", "report upload refused: {} {}", status_text(status),
                   parsed.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  if (parsed.is_object() && parsed.contains("error") && parsed["error"].is_string())
    return support::fail(parsed["error"].get<std::string>());
  return support::fail(fmt::format("HTTP_{}", status));
}

}  // namespace report
