#pragma once
// The install-progress event and the byte-progress throttle of an install run.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace update {

struct ProgressEvent {
  std::uint64_t done_bytes = 0;
  std::uint64_t total_bytes = 0;
  std::uint8_t percent = 0;
  std::string current;
  std::string phase;  // "downloading" or "installing"

  bool operator==(const ProgressEvent&) const = default;
};

// {"doneBytes","totalBytes","percent","current","phase"}, in that order.
nlohmann::ordered_json to_json(const ProgressEvent& event);

using ProgressSink = std::function<void(const ProgressEvent&)>;

// 100 for a total of 0; else min(100, min(done * 100, 2^64 - 1) / total).
std::uint8_t percent_of(std::uint64_t done, std::uint64_t total);

// Builds the event (percent by the rule above) and hands it to the sink.
void emit(const ProgressSink& sink, std::uint64_t done, std::uint64_t total, std::string_view current,
          std::string_view phase);

// Counts downloaded bytes and lets at most one byte event through per 100 ms. Callable from
// any thread; the counter wraps like an unsigned 64-bit number.
class ByteProgress {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  ByteProgress(ProgressSink sink, std::uint64_t total, Clock clock = std::chrono::steady_clock::now);

  // Starts the throttle's clock: no byte event in the first 100 ms after this.
  void start();
  // The manifest path the next byte events name.
  void set_current(std::string path);
  // The byte-progress callback of a blob fetch.
  void add(std::int64_t delta);

  std::uint64_t done() const { return counter_.load(); }
  std::uint64_t total() const { return total_; }
  std::string current() const;

 private:
  ProgressSink sink_;
  std::uint64_t total_;
  Clock clock_;
  std::atomic<std::uint64_t> counter_{0};
  mutable std::mutex mutex_;
  std::chrono::steady_clock::time_point last_event_;
  std::string current_;
};

}  // namespace update
