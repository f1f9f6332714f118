#pragma once
// The one logging facade. Every module logs through it with its own target
// ("app_lib", "app_lib::update", ...). Usable from any thread. Records go to standard output
// from the start and, once init() has run, to the rotating log file as well.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "support/result.h"

namespace logging {

enum class Level { Error = 0, Warn = 1, Info = 2, Debug = 3, Trace = 4 };

std::string_view level_name(Level level);

// The most verbose level written for a target: the level of the target itself, else of its
// longest prefix that ends before a "::", else debug.
Level max_level(std::string_view target);

// Whether a record of this target and level passes the per-target filter.
bool enabled(std::string_view target, Level level);

// Adds the log file "Quorvander.log" in this folder (created when missing) to the outputs,
// replacing an earlier one. Fails when the folder or the file cannot be made.
support::Result<void> init(const std::filesystem::path& log_dir);

// Drops the log file output again (tests that init into a scratch folder); stdout stays.
void close_file();

// Control characters in the message are escaped (log_escape.h): one record is one line.
void write(Level level, std::string_view target, std::string_view message);

template <class... A>
void error(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  write(Level::Error, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void warn(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  write(Level::Warn, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void info(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  write(Level::Info, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void debug(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  write(Level::Debug, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void trace(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  write(Level::Trace, target, fmt::format(f, std::forward<A>(a)...));
}

// Every record that passes the filter is also handed to this observer (tests read log lines
// through it), escaped as written. Pass an empty function to remove it.
using Observer = std::function<void(Level, std::string_view target, std::string_view message)>;
void set_observer(Observer observer);

}  // namespace logging
