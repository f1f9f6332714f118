/*
 * Registers a log observer that appends a copy of each record under the mutex. The readers take
 * their copy through records() and then filter or format it with the lock already released.
 */
#include "support/log_recorder.h"

namespace testkit {

LogRecorder::LogRecorder() {
  logging::set_observer([this](logging::Level level, std::string_view target, std::string_view message) {
    std::lock_guard lock(mutex_);
    records_.push_back({level, std::string(target), std::string(message)});
  });
}

// An empty observer takes the place of the lambda, which holds this object's address and must not
// run after it is gone.
LogRecorder::~LogRecorder() { logging::set_observer({}); }

std::vector<LogRecord> LogRecorder::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

std::vector<std::string> LogRecorder::messages(std::string_view target, logging::Level level) const {
  std::vector<std::string> out;
  for (const LogRecord& r : records())
    if (r.target == target && r.level == level) out.push_back(r.message);
  return out;
}

std::vector<std::string> LogRecorder::lines() const {
  std::vector<std::string> out;
  for (const LogRecord& r : records())
    out.push_back(std::string(logging::level_name(r.level)) + " " + r.target + " " + r.message);
  return out;
}

}  // namespace testkit
