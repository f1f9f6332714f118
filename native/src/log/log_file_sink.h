#pragma once
// The log file output: "{package}.log" in the log folder, rotated by size into
// "{package}_{YYYY-MM-DD_HH-MM-SS}.log" (UTC), keeping three. spdlog's rotating sink numbers
// its files instead, so this is our own.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <spdlog/sinks/base_sink.h>

#include "support/result.h"

namespace logging {

class RotatingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  struct Options {
    std::filesystem::path folder;
    std::string package = "Quorvander";
    std::uint64_t limit = 5'000'000;
    std::size_t keep = 3;
    std::function<std::time_t()> now = [] { return std::time(nullptr); };  // names rotated files
  };

  // Opens (creates with mode 0666 before the umask) the current file for appending; a file that
  // already holds `limit` bytes or more is rotated first.
  static support::Result<std::shared_ptr<RotatingFileSink>> open(Options options);
  ~RotatingFileSink() override;

  std::filesystem::path current_path() const;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override {}

 private:
  explicit RotatingFileSink(Options options);
  support::Result<void> open_current();
  void close_current();
  support::Result<void> rotate();
  support::Result<void> write_all(std::string_view record);

  Options options_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// How the log file reports its own failures: one line on standard error.
void report_failure(std::string_view what);

}  // namespace logging
