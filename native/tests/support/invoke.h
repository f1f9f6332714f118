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
  // The peak resident memory wait4 reports for the process (ru_maxrss): its own peak, or the
  // test's at the moment of the spawn when that was higher (the kernel carries the spawning
  // process's peak across the exec), so never less than the truth.
  long peak_rss_kib = 0;
  std::chrono::milliseconds took{0};    // from the start until it ended
  // From the command's hand-over to the dispatcher until its answer, as the process itself
  // measured it: free of the process's start-up and exit, however slow those are.
  std::chrono::milliseconds answered_in{-1};
};

Invoked invoke(const std::string& command, const std::string& args_json = "{}");

}  // namespace testkit
