#pragma once
// A stand-in for a running game: a long sleep started from a given program file, killed and
// reaped at scope end.
#include <sys/types.h>

#include <filesystem>

namespace testkit {

class SleepingProcess {
 public:
  // Starts `program` with a long sleep argument; with `copy_sleep`, first places a copy of
  // /bin/sleep there (creating its folder), so the process runs from that very file.
  explicit SleepingProcess(const std::filesystem::path& program, bool copy_sleep = false);
  ~SleepingProcess();
  SleepingProcess(const SleepingProcess&) = delete;
  SleepingProcess& operator=(const SleepingProcess&) = delete;

  void stop();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
};

}  // namespace testkit
