#include "log/log.h"

#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "platform/text.h"
#include "log/log_escape.h"
#include "log/log_file_sink.h"
#include "log/log_format.h"

namespace logging {
namespace {

struct TargetLevel {
  std::string_view target;
  Level level;
};

// The program's own targets log everything. The shell's toolkit and the network stack are
// capped at warn; their components log under these targets:
//   "gtk"          windowing and event loop (GLib/GTK log domains)
//   "webkit"       the web view
//   "shell::glue"  the shell's glue between the window and the web view
//   "curl"         the HTTP client (libcurl)
//   "curl::http"   its HTTP protocol engine
//   "curl::util"   that engine's utility layer
//   "openssl"      the TLS layer
// Everything else (the shell's own targets, the self-updater) logs at the default, debug.
constexpr std::array<TargetLevel, 8> kTargetLevels{{
    {"app_lib", Level::Trace},
    {"gtk", Level::Warn},
    {"webkit", Level::Warn},
    {"shell::glue", Level::Warn},
    {"curl", Level::Warn},
    {"curl::http", Level::Warn},
    {"curl::util", Level::Warn},
    {"openssl", Level::Warn},
}};
constexpr Level kDefaultLevel = Level::Debug;

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::Error: return spdlog::level::err;
    case Level::Warn: return spdlog::level::warn;
    case Level::Info: return spdlog::level::info;
    case Level::Debug: return spdlog::level::debug;
    case Level::Trace: return spdlog::level::trace;
  }
  return spdlog::level::trace;
}

struct Outputs {
  std::mutex mutex;
  std::mutex observer_mutex;  // observers are called one at a time
  Observer observer;
  std::shared_ptr<spdlog::sinks::sink> out;
  std::shared_ptr<spdlog::sinks::sink> file;

  Outputs() : out(std::make_shared<spdlog::sinks::stdout_sink_mt>()) { out->set_formatter(make_formatter()); }
};

Outputs& outputs() {
  static Outputs instance;
  return instance;
}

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

Level max_level(std::string_view target) {
  for (std::string_view candidate = target;;) {
    for (const TargetLevel& entry : kTargetLevels)
      if (entry.target == candidate) return entry.level;
    std::size_t cut = candidate.rfind("::");
    if (cut == std::string_view::npos) return kDefaultLevel;
    candidate = candidate.substr(0, cut);
  }
}

bool enabled(std::string_view target, Level level) { return level <= max_level(target); }

void write(Level level, std::string_view target, std::string_view raw_message) {
  if (!enabled(target, level)) return;
  // Escaped here, once for every output: messages carry text from servers and file names.
  const std::string message = escape_controls(raw_message);
  Outputs& o = outputs();
  {
    std::lock_guard lock(o.observer_mutex);
    if (o.observer) o.observer(level, target, message);
  }
  std::shared_ptr<spdlog::sinks::sink> out, file;
  {
    std::lock_guard lock(o.mutex);
    out = o.out;
    file = o.file;
  }
  const spdlog::details::log_msg msg(spdlog::log_clock::now(), spdlog::source_loc{}, target, to_spdlog(level),
                                     message);
  for (const auto& sink : {out, file}) {
    if (!sink) continue;
    try {
      sink->log(msg);
    } catch (const std::exception& e) {
      report_failure(fmt::format("{}; record dropped", e.what()));
    }
  }
}

support::Result<void> init(const std::filesystem::path& log_dir) {
  std::error_code ec;
  std::filesystem::create_directories(log_dir, ec);
  if (ec)
    return support::fail(fmt::format("could not create the log folder {}: {}", platform::display(log_dir),
                                     platform::os_error(ec.value())));
  RotatingFileSink::Options options;
  options.folder = log_dir;
  auto sink = TRY(RotatingFileSink::open(std::move(options)));
  Outputs& o = outputs();
  std::lock_guard lock(o.mutex);
  o.file = std::move(sink);
  return {};
}

void close_file() {
  Outputs& o = outputs();
  std::lock_guard lock(o.mutex);
  o.file.reset();
}

void set_observer(Observer observer) {
  Outputs& o = outputs();
  std::lock_guard lock(o.observer_mutex);
  o.observer = std::move(observer);
}

}  // namespace logging
