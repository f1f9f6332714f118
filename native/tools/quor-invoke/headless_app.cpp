#include "headless_app.h"

#include <atomic>
#include <cstdlib>

#include "lib/version.h"
#include "platform/home.h"

namespace quor_invoke {
namespace {

class HeadlessWindow final : public lib::Window {
 public:
  explicit HeadlessWindow(HeadlessApp& app) : app_(app) {}
  support::Result<void> minimize() override { return record("minimize", true); }
  support::Result<void> unminimize() override { return record("unminimize", false); }
  support::Result<void> show() override { return record("show", minimized_); }
  support::Result<void> set_focus() override { return record("set_focus", minimized_); }
  support::Result<bool> is_minimized() override { return minimized_.load(); }

 private:
  support::Result<void> record(const char* op, bool minimized) {
    minimized_ = minimized;
    app_.write_line({{"window", "main"}, {"op", op}});
    return {};
  }
  HeadlessApp& app_;
  std::atomic<bool> minimized_{false};
};

}  // namespace

HeadlessApp::HeadlessApp(std::FILE* out) : out_(out) {
  // QUOR_HEADLESS_NO_WINDOW lets a test ask for an application whose window is gone.
  const char* none = std::getenv("QUOR_HEADLESS_NO_WINDOW");
  if (!none || !*none) main_ = std::make_shared<HeadlessWindow>(*this);
}

std::shared_ptr<lib::Window> HeadlessApp::get_window(std::string_view label) {
  return label == "main" ? main_ : nullptr;
}

void HeadlessApp::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  write_line({{"event", event}, {"payload", payload}});
}

support::Result<std::filesystem::path> HeadlessApp::app_log_dir() {
  auto home = platform::home_dir();
  if (!home) return support::fail("could not resolve the home directory");
  return *home / "Library/Logs" / lib::kAppIdentifier;
}

void HeadlessApp::restart() {
  write_line({{"restart", true}});
  std::fflush(nullptr);
  std::_Exit(0);
}

void HeadlessApp::write_line(const nlohmann::ordered_json& line) {
  std::string text = line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  std::lock_guard lock(mutex_);
  std::fprintf(out_, "%s\n", text.c_str());
  std::fflush(out_);
}

}  // namespace quor_invoke
