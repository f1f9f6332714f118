#pragma once
// Puts a stub desktop opener (`xdg-open`, and `open` for macOS) first on PATH that records
// each call's arguments instead of opening windows.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/scoped_env.h"
#include "support/scratch_dir.h"

namespace testkit {

class RecordingOpener {
 public:
  RecordingOpener();
  // Each call as its arguments; waits (generously) until at least `count` calls arrived.
  std::vector<std::vector<std::string>> wait_for_calls(std::size_t count,
                                                       std::chrono::seconds limit = std::chrono::seconds(20)) const;
  // The calls seen so far.
  std::vector<std::vector<std::string>> calls() const;
  const std::filesystem::path& folder() const { return dir_.path(); }

 private:
  ScratchDir dir_;
  ScopedEnv env_;
};

}  // namespace testkit
