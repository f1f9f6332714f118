#pragma once
// Sending a saved diagnostics report to the support service.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/app_handle.h"
#include "support/result.h"

namespace report {

// The largest report text sent; a longer one loses its middle.
inline constexpr std::size_t kUploadTextLimit = 245'760;

struct SentReport {
  std::string path;
  std::optional<std::string> ticket_code;
  std::optional<std::string> error;  // set exactly when ticket_code is not
};

nlohmann::ordered_json to_json(const SentReport& sent);

// The report text cut to kUploadTextLimit bytes on character boundaries, with a marker in
// place of its middle.
std::string cut_to_upload_size(std::string_view text);

// The upload body: compact JSON with its keys in byte order, the report compressed and
// base64-encoded.
support::Result<std::string> upload_body(std::string_view install_id, const std::optional<std::string>& game_version,
                                         std::string_view note, const std::optional<std::string>& reply_email,
                                         std::string_view report_text);

// POSTs the body. Value: the ticket code; error: the code that says why there is none.
support::Result<std::string> post_report(const std::string& url, const std::string& body);

// Saves the report, then uploads it; the file is revealed when no ticket came back. Fails
// only when the report cannot be made or packed.
support::Result<SentReport> send(lib::AppHandle& app, std::string_view note,
                                 const std::optional<std::string>& reply_email);

}  // namespace report
