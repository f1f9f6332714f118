#pragma once
// A recording application handle for tests.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lib/app_handle.h"

namespace testkit {

class FakeWindow final : public lib::Window {
 public:
  support::Result<void> minimize() override;
  support::Result<void> unminimize() override;
  support::Result<void> show() override;
  support::Result<void> set_focus() override;
  support::Result<bool> is_minimized() override;

  std::vector<std::string> ops() const;
  // When set, set_focus fails with this text.
  std::string focus_error;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> ops_;
  bool minimized_ = false;
};

struct EmittedEvent {
  std::string name;
  nlohmann::ordered_json payload;
};

class FakeApp final : public lib::AppHandle {
 public:
  FakeApp();
  std::shared_ptr<lib::Window> get_window(std::string_view label) override;
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  support::Result<std::filesystem::path> app_log_dir() override;
  void restart(const std::filesystem::path& program) override;

  std::vector<EmittedEvent> events() const;
  int restarts() const;
  std::vector<std::filesystem::path> restarted_programs() const;

  std::shared_ptr<FakeWindow> window;  // reset to simulate a missing window `main`
  std::optional<std::filesystem::path> log_dir;  // nullopt: the shell cannot resolve it

 private:
  mutable std::mutex mutex_;
  std::vector<EmittedEvent> events_;
  std::vector<std::filesystem::path> restarted_;
};

}  // namespace testkit
