/*
 * Turns events, window operations and restarts into JSON lines, one per call, all through
 * write_line, whose lock keeps lines from different threads from mixing.
 */
#include "headless_app.h"

#include <cstdlib>

#include "../common/recording_window.h"
#include "lib/version.h"
#include "log/log_dir.h"

namespace quor_invoke {

HeadlessApp::HeadlessApp(std::FILE* out) : out_(out) {
  // QUOR_HEADLESS_NO_WINDOW lets a test ask for an application whose window is gone.
  const char* none = std::getenv("QUOR_HEADLESS_NO_WINDOW");
  if (!none || !*none) {
    // The callback keeps a bare this, so the window must not be used once this object is gone.
    main_ = std::make_shared<quor_tools::RecordingWindow>(
        [this](const char* op) { write_line({{"window", "main"}, {"op", op}}); });
  }
}

std::shared_ptr<lib::Window> HeadlessApp::get_window(std::string_view label) {
  return label == "main" ? main_ : nullptr;
}

void HeadlessApp::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  write_line({{"event", event}, {"payload", payload}});
}

support::Result<std::filesystem::path> HeadlessApp::app_log_dir() { return logging::app_log_dir(lib::kAppIdentifier); }

void HeadlessApp::restart(const std::filesystem::path& program) {
  write_line({{"restart", true}, {"program", program.string()}});
  // _Exit skips destructors and need not flush stdio, so buffered output has to go out first.
  std::fflush(nullptr);
  std::_Exit(0);
}

void HeadlessApp::write_line(const nlohmann::ordered_json& line) {
  // Invalid UTF-8 is replaced; the default handler would throw.
  std::string text = line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  std::lock_guard lock(mutex_);
  std::fprintf(out_, "%s\n", text.c_str());
  std::fflush(out_);
}

}  // namespace quor_invoke
