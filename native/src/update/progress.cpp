/*
 * Turns byte counts into progress events for a sink. ByteProgress keeps its count in an atomic,
 * and a mutex guards the time of the last event and the current path. Each add() counts first and
 * only then decides whether an event is due.
 */
#include "update/progress.h"

#include <algorithm>
#include <limits>

namespace update {

nlohmann::ordered_json to_json(const ProgressEvent& event) {
  return {{"doneBytes", event.done_bytes},
          {"totalBytes", event.total_bytes},
          {"percent", event.percent},
          {"current", event.current},
          {"phase", event.phase}};
}

std::uint8_t percent_of(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return 100;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Capped before multiplying, so the product cannot wrap. The division rounds down: 199 of 200
  // gives 19900 / 200 = 99.
  const std::uint64_t hundredfold = done > kMax / 100 ? kMax : done * 100;
  return static_cast<std::uint8_t>(std::min<std::uint64_t>(100, hundredfold / total));
}

void emit(const ProgressSink& sink, std::uint64_t done, std::uint64_t total, std::string_view current,
          std::string_view phase) {
  sink(ProgressEvent{done, total, percent_of(done, total), std::string(current), std::string(phase)});
}

// clock_ is declared before last_event_, so it is already set when last_event_ calls it.
ByteProgress::ByteProgress(ProgressSink sink, std::uint64_t total, Clock clock)
    : sink_(std::move(sink)), total_(total), clock_(std::move(clock)), last_event_(clock_()) {}

void ByteProgress::start() {
  std::lock_guard lock(mutex_);
  last_event_ = clock_();
}

void ByteProgress::set_current(std::string path) {
  std::lock_guard lock(mutex_);
  current_ = std::move(path);
}

std::string ByteProgress::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

void ByteProgress::add(std::int64_t delta) {
  // Two's complement: a negative delta takes bytes back with the same wrapping addition.
  const std::uint64_t step = static_cast<std::uint64_t>(delta);
  // fetch_add returns the old value, so before + step is the count right after this call: 12 with
  // a delta of -5 gives 7.
  const std::uint64_t before = counter_.fetch_add(step);
  std::string current;
  {
    std::lock_guard lock(mutex_);
    const auto now = clock_();
    // Drops the event, not the bytes: the next event let through includes them.
    if (now - last_event_ < std::chrono::milliseconds(100)) return;
    last_event_ = now;
    current = current_;
  }
  // Called with the mutex released, so a sink may call current() without deadlock.
  emit(sink_, before + step, total_, current, "downloading");
}

}  // namespace update
