/*
 * Stands in for the application shell by recording calls instead of carrying them out. Recording
 * methods append under their object's mutex and the readers return copies made under it, so a test
 * can look while other threads still call in. The public fields that steer outcomes are not locked
 * when a test sets them, so set them before such threads start.
 */
#include "support/fake_app.h"

namespace testkit {

support::Result<void> FakeWindow::minimize() {
  std::lock_guard lock(mutex_);
  ops_.push_back("minimize");
  minimized_ = true;
  return {};
}
support::Result<void> FakeWindow::unminimize() {
  std::lock_guard lock(mutex_);
  ops_.push_back("unminimize");
  minimized_ = false;
  return {};
}
support::Result<void> FakeWindow::show() {
  std::lock_guard lock(mutex_);
  ops_.push_back("show");
  return {};
}
support::Result<void> FakeWindow::set_focus() {
  std::lock_guard lock(mutex_);
  ops_.push_back("set_focus");
  // The attempt is recorded before this, so a failing focus still appears in ops().
  if (!focus_error.empty()) return support::fail(focus_error);
  return {};
}
support::Result<bool> FakeWindow::is_minimized() {
  std::lock_guard lock(mutex_);
  return minimized_;
}
std::vector<std::string> FakeWindow::ops() const {
  std::lock_guard lock(mutex_);
  return ops_;
}

FakeApp::FakeApp() : window(std::make_shared<FakeWindow>()) {}

std::shared_ptr<lib::Window> FakeApp::get_window(std::string_view label) {
  if (label != "main") return nullptr;
  return window;
}
void FakeApp::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  std::lock_guard lock(mutex_);
  events_.push_back({std::string(event), payload});
}
support::Result<std::filesystem::path> FakeApp::app_log_dir() {
  if (!log_dir) return support::fail("could not resolve the home directory");
  return *log_dir;
}
// Returns to its caller, so code after a restart request keeps running in a test.
void FakeApp::restart(const std::filesystem::path& program) {
  std::lock_guard lock(mutex_);
  restarted_.push_back(program);
}
std::vector<EmittedEvent> FakeApp::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}
int FakeApp::restarts() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(restarted_.size());
}
std::vector<std::filesystem::path> FakeApp::restarted_programs() const {
  std::lock_guard lock(mutex_);
  return restarted_;
}

}  // namespace testkit
