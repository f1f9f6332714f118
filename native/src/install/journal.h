#pragma once
// The install journal: how far a run has come, written at fixed points and deleted after
// success. Nothing reads it back; it is there for whoever looks at a broken install.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "install/error.h"
#include "support/result.h"

namespace install {

class Journal {
 public:
  enum class Phase { Staging, Ready, Committing };

  Phase phase = Phase::Staging;
  std::uint64_t release_counter = 0;
  std::string game_version;
  std::vector<std::string> done;  // sha256 of every blob staged so far, in fetch order

  // The file's text: pretty-printed, two-space indent, no newline at the end.
  std::string text() const;

  // Writes journal.tmp in the install root (created when missing) and renames it over
  // journal.json.
  support::Result<void, InstallError> save(const std::filesystem::path& install_root) const;

  // Deletes journal.json; errors are dropped.
  static void clear(const std::filesystem::path& install_root);
};

std::string_view phase_name(Journal::Phase phase);

}  // namespace install
