/*
 * Runs quor-invoke once as a child process, waits for its end and sorts its output into an
 * Invoked: the last stdout line is the answer, earlier ones are log lines, and stderr lines that
 * parse as JSON are events. Output goes to scratch files and not pipes, so a talkative child
 * cannot block on a full pipe while the parent waits.
 */
#include "support/invoke.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string_view>

#include "support/scratch_dir.h"

extern char** environ;

namespace testkit {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace

Invoked invoke(const std::string& command, const std::string& args_json) {
  ScratchDir scratch;
  const std::string out = (scratch / "stdout").string();
  const std::string err = (scratch / "stderr").string();
  const std::string answer_time = (scratch / "answer-time").string();
  std::vector<std::string> env_strings{"QUOR_TEST_ANSWER_TIME_FILE=" + answer_time};
  // A value inherited from the caller is dropped, since with duplicates the child might read the
  // wrong one.
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with("QUOR_TEST_ANSWER_TIME_FILE=")) env_strings.emplace_back(*e);
  std::vector<char*> envp;
  // These pointers refer into env_strings, which must not change until the spawn.
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string program = std::string(QUOR_BIN_DIR) + "/quor-invoke";
  std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(command.c_str()),
                          const_cast<char*>(args_json.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  Invoked result;
  const auto started = std::chrono::steady_clock::now();
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return result;
  int wstatus = 0;
  struct rusage usage{};
  // A signal can interrupt the wait, so EINTR retries; wait4 also reports this child's resource
  // use.
  while (wait4(pid, &wstatus, 0, &usage) < 0 && errno == EINTR) {
  }
  result.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  result.peak_rss_kib = usage.ru_maxrss;
  // A child killed by a signal leaves status at its default.
  if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  result.out = read_file(out);
  result.err = read_file(err);
  if (std::ifstream in(answer_time); in) {
    long long ms = -1;
    if (in >> ms) result.answered_in = std::chrono::milliseconds(ms);
  }
  std::vector<std::string> stdout_lines = lines_of(result.out);
  if (!stdout_lines.empty()) {
    // Lines a, b and c give the answer c and log_lines a, b.
    result.answer = stdout_lines.back();
    stdout_lines.pop_back();
  }
  result.log_lines = std::move(stdout_lines);
  for (const std::string& line : lines_of(result.err)) {
    // With exceptions off, a line that is not JSON comes back discarded; it stays readable in err.
    nlohmann::json value = nlohmann::json::parse(line, nullptr, false);
    if (!value.is_discarded()) result.events.push_back(std::move(value));
  }
  return result;
}

}  // namespace testkit
