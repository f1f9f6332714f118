#pragma once
// The main window of a test tool: no window system behind it, only the minimized state a
// command can ask for, and each operation handed to the tool to report.
#include <atomic>
#include <functional>

#include "lib/app_handle.h"

namespace quor_tools {

class RecordingWindow final : public lib::Window {
 public:
  explicit RecordingWindow(std::function<void(const char* op)> report) : report_(std::move(report)) {}
  support::Result<void> minimize() override { return record("minimize", true); }
  support::Result<void> unminimize() override { return record("unminimize", false); }
  support::Result<void> show() override { return record("show", minimized_); }
  support::Result<void> set_focus() override { return record("set_focus", minimized_); }
  support::Result<bool> is_minimized() override { return minimized_.load(); }

 private:
  support::Result<void> record(const char* op, bool minimized) {
    minimized_ = minimized;
    report_(op);
    return {};
  }
  std::function<void(const char*)> report_;
  std::atomic<bool> minimized_{false};
};

}  // namespace quor_tools
