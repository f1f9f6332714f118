#pragma once
// A private X server (Xvfb) with a window manager (openbox) for one test program, and the
// small process helpers the window tests need.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace guitest {

class VirtualDisplay {
 public:
  VirtualDisplay();  // starts both; aborts the test program when Xvfb cannot start
  ~VirtualDisplay();
  const std::string& name() const { return name_; }  // ":N"

 private:
  pid_t xvfb_ = -1;
  pid_t wm_ = -1;
  std::string name_;
};

// Starts a program with exactly this environment; its output goes to `log` (appended).
pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            const std::string& log = "/dev/null");

// The exit status, or nothing when the process is still running after `limit`.
std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds limit);

// Stops a process we started: SIGTERM, then SIGKILL after a grace period.
void stop(pid_t pid);

// The processes whose parent is `parent`, with their command lines (arguments joined by spaces).
std::map<pid_t, std::string> children_of(pid_t parent);

// Whether `ready` answers true within `limit`, asking every 50 ms.
template <class F>
bool eventually(F&& ready, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ready();
}

// A shell command's standard output (the commands are fixed texts of the tests).
std::string output_of(const std::string& command);

}  // namespace guitest
