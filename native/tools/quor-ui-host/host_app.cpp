/*
 * Fans events out to open streams and logs window operations. HostApp::emit makes one detail per
 * listener id, publish copies it into the queue of each open stream, and next takes details out in
 * order for the stream that open returned. The hub's mutex guards the queues and closed flags;
 * HostApp's own mutex guards the operation log.
 */
#include "host_app.h"

#include <chrono>

#include "../common/recording_window.h"
#include "lib/version.h"
#include "log/log_dir.h"

namespace quor_ui_host {

std::shared_ptr<EventHub::Stream> EventHub::open() {
  auto stream = std::make_shared<Stream>();
  std::lock_guard lock(mutex_);
  // A stream opened after close starts out closed, so next returns at once instead of waiting out
  // its time.
  stream->closed = closed_;
  streams_.push_back(stream);
  return stream;
}

void EventHub::publish(const std::string& detail) {
  {
    std::lock_guard lock(mutex_);
    for (auto& stream : streams_) stream->pending.push_back(detail);
  }
  changed_.notify_all();
}

std::optional<std::string> EventHub::next(const std::shared_ptr<Stream>& stream, int ms) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stream->closed || !stream->pending.empty(); });
  // Closing wins over queued details: whatever is still pending then is not delivered.
  if (stream->closed || stream->pending.empty()) return std::nullopt;
  std::string detail = std::move(stream->pending.front());
  stream->pending.pop_front();
  return detail;
}

void EventHub::drop(const std::shared_ptr<Stream>& stream) {
  std::lock_guard lock(mutex_);
  std::erase(streams_, stream);
}

void EventHub::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (auto& stream : streams_) stream->closed = true;
  }
  changed_.notify_all();
}

// The callback runs on later window operations, so main_ may be built before mutex_ and
// operations_.
HostApp::HostApp(shell::ListenerRegistry& listeners, EventHub& hub)
    : listeners_(listeners), hub_(hub), main_(std::make_shared<quor_tools::RecordingWindow>([this](const char* op) { record(op); })) {}

std::shared_ptr<lib::Window> HostApp::get_window(std::string_view label) { return label == "main" ? main_ : nullptr; }

void HostApp::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  // With ids 3 and 7 the page gets two details that differ only in id; with no ids nothing is
  // published.
  for (std::uint64_t id : listeners_.ids(event)) {
    nlohmann::ordered_json detail = {{"event", std::string(event)}, {"id", id}, {"payload", payload}};
    hub_.publish(detail.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  }
}

support::Result<std::filesystem::path> HostApp::app_log_dir() { return logging::app_log_dir(lib::kAppIdentifier); }

void HostApp::restart(const std::filesystem::path&) {
  // The host keeps serving: a test sees the restart in the operations and no answer.
  std::lock_guard lock(mutex_);
  operations_.push_back({{"op", "restart"}});
}

void HostApp::record(const char* op) {
  std::lock_guard lock(mutex_);
  operations_.push_back({{"window", "main"}, {"op", op}});
}

nlohmann::ordered_json HostApp::operations() const {
  std::lock_guard lock(mutex_);
  return operations_;
}

}  // namespace quor_ui_host
