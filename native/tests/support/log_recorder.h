#pragma once
// Collects every log record while it lives.
#include <mutex>
#include <string>
#include <vector>

#include "log/log.h"

namespace testkit {

struct LogRecord {
  logging::Level level;
  std::string target;
  std::string message;
  bool operator==(const LogRecord&) const = default;
};

class LogRecorder {
 public:
  LogRecorder();
  ~LogRecorder();
  LogRecorder(const LogRecorder&) = delete;
  LogRecorder& operator=(const LogRecorder&) = delete;

  std::vector<LogRecord> records() const;
  // The records of one target at one level, in order.
  std::vector<std::string> messages(std::string_view target, logging::Level level) const;
  // Every record as "LEVEL target message", in order.
  std::vector<std::string> lines() const;

 private:
  mutable std::mutex mutex_;
  std::vector<LogRecord> records_;
};

}  // namespace testkit
