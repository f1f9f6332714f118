#pragma once
// The application handle of the browser test host: events go to the page's event stream for
// every listener id the page registered, and window operations are kept in order so a test
// can ask which ones a command made.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lib/app_handle.h"
#include "shell/bridge.h"

namespace quor_ui_host {

// The page's open event streams. Each stream has its own queue of "quor:event" details.
class EventHub {
 public:
  struct Stream {
    std::deque<std::string> pending;
    bool closed = false;
  };

  std::shared_ptr<Stream> open();
  void publish(const std::string& detail);
  // Waits up to `ms` for the next detail; nullopt on time-out or once the hub is closed.
  std::optional<std::string> next(const std::shared_ptr<Stream>& stream, int ms);
  void drop(const std::shared_ptr<Stream>& stream);
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<Stream>> streams_;
  bool closed_ = false;
};

class HostApp final : public lib::AppHandle {
 public:
  HostApp(shell::ListenerRegistry& listeners, EventHub& hub);

  std::shared_ptr<lib::Window> get_window(std::string_view label) override;
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  support::Result<std::filesystem::path> app_log_dir() override;
  void restart(const std::filesystem::path& program) override;

  void record(const char* op);
  // Every window operation so far, as {"window":"main","op":...} objects, and restarts as {"op":"restart"}.
  nlohmann::ordered_json operations() const;

 private:
  shell::ListenerRegistry& listeners_;
  EventHub& hub_;
  std::shared_ptr<lib::Window> main_;
  mutable std::mutex mutex_;
  nlohmann::ordered_json operations_ = nlohmann::ordered_json::array();
};

}  // namespace quor_ui_host
