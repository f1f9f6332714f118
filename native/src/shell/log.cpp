/*
 * Writes each record to standard output, after handing it to an optional observer kept under one
 * mutex.
 */
#include "shell/log.h"

#include <cstdio>
#include <mutex>

namespace shell::log {
namespace {
std::mutex g_observer_mutex;
Observer g_observer;
}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "TRACE";
}

bool enabled(std::string_view, Level) { return true; }

// The observer runs under the lock, so once set_observer returns, the former one is no longer
// running. An observer must not log through here or call set_observer itself, as the mutex is not
// recursive.
void write(Level level, std::string_view target, std::string_view message) {
  if (!enabled(target, level)) return;
  {
    std::lock_guard lock(g_observer_mutex);
    if (g_observer) g_observer(level, target, message);
  }
  std::fprintf(stdout, "[%.*s][%.*s] %.*s\n", static_cast<int>(target.size()), target.data(),
               static_cast<int>(level_name(level).size()), level_name(level).data(),
               static_cast<int>(message.size()), message.data());
}

void set_observer(Observer observer) {
  std::lock_guard lock(g_observer_mutex);
  g_observer = std::move(observer);
}

}  // namespace shell::log
