#pragma once
// The install journal: how far a run has come, written at fixed points and deleted after
// success. Phase "committing" means live files are being changed, so until the release it names
// is recorded the install on disk is a mix that must not be played.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "install/error.h"
#include "support/result.h"

namespace install {

class Journal {
 public:
  enum class Phase { Staging, Ready, Committing };

  Journal() = default;
  Journal(Phase phase, std::uint64_t release_counter, std::string game_version,
          std::vector<std::string_view> done = {})
      : phase(phase), release_counter(release_counter), game_version(std::move(game_version)), done(std::move(done)) {}

  Phase phase = Phase::Staging;
  std::uint64_t release_counter = 0;
  std::string game_version;
  // sha256 of every blob staged so far, in fetch order: views of the run's manifest entries,
  // or of the digests a loaded journal holds itself.
  std::vector<std::string_view> done;

  // The file's text: pretty-printed, two-space indent, no newline at the end.
  std::string text() const;

  // Writes journal.tmp in the install root (created when missing) and renames it over
  // journal.json.
  support::Result<void, InstallError> save(const std::filesystem::path& install_root) const;

  // Deletes journal.json; errors are dropped.
  static void clear(const std::filesystem::path& install_root);

  // journal.json as a run wrote it, or nothing when it is missing or not one.
  static std::optional<Journal> load(const std::filesystem::path& install_root);

  bool names(std::string_view version, std::uint64_t counter) const {
    return game_version == version && release_counter == counter;
  }

 private:
  // What `done` views in a journal read from disk; shared, so that a copy's views stay valid.
  std::shared_ptr<const std::vector<std::string>> loaded_done_;
};

// Whether a run began changing live files for a release other than the recorded one (given by
// its version, if any, and counter) and never finished.
bool install_unfinished(const std::filesystem::path& install_root, const std::optional<std::string>& recorded_version,
                        std::uint64_t recorded_counter);

// Whether the journal is that of a run which changed live files and has already recorded its
// release (its clean-up is what remains).
bool install_recorded(const std::filesystem::path& install_root, const std::optional<std::string>& recorded_version,
                      std::uint64_t recorded_counter);

std::string_view phase_name(Journal::Phase phase);

}  // namespace install
