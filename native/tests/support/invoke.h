#pragma once
// Runs the real quor-invoke binary with the current environment (set it with ScopedEnv).
#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace testkit {

struct Invoked {
  int status = -1;                      // exit status, or -1 when it did not exit normally
  std::string answer;                   // the last line of standard output: the answer or rejection
  std::vector<std::string> log_lines;   // the lines of standard output before it (log records)
  std::vector<nlohmann::json> events;   // standard error, one JSON value a line
  std::string out, err;                 // both streams as written, for tests that check exact bytes
  long peak_rss_kib = 0;                // the process's own peak resident memory (ru_maxrss)
  std::chrono::milliseconds took{0};    // from the start until it ended
};

Invoked invoke(const std::string& command, const std::string& args_json = "{}");

}  // namespace testkit
