#pragma once
// The install and repair run: installs exactly the release of the pending pair that the last
// update check stored, resuming whatever an earlier run left in staging.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/cancel_flag.h"
#include "support/result.h"
#include "update/progress.h"

namespace update {

struct InstallOutcome {
  bool cancelled = false;
  std::string version;
  std::uint64_t done_bytes = 0;
  std::uint64_t total_bytes = 0;

  bool operator==(const InstallOutcome&) const = default;
};

// {"cancelled","version","doneBytes","totalBytes"}, in that order.
nlohmann::ordered_json to_json(const InstallOutcome& outcome);

// force_verify (a repair) re-hashes the live executable tree even when its identity matches.
// The error is the text that reaches the player.
support::Result<InstallOutcome> run(const ProgressSink& sink, const lib::CancelFlag& cancel, bool force_verify);

}  // namespace update
