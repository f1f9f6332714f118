#pragma once
// What an update leaves beside the bundle it replaced: the old bundle, kept until the new
// program runs, and the version it applied last.
//
// The old bundle waits as ".{name}.previous". Whichever launcher starts from the bundle in
// place removes it: a running launcher proves that the bundle works, whether that is the new
// one, or the old one put back when the new program could not be started. Until then the
// restart can swap it back.
#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.h"

namespace self_update {

std::filesystem::path previous_bundle(const std::filesystem::path& bundle);

// Removes a kept bundle; anything but a folder (a link planted there) is only unlinked.
void remove_kept(const std::filesystem::path& previous);

// Called by a launcher that has started from `bundle`: the old bundle beside it goes.
void settle_after_start(const std::filesystem::path& bundle);

// Swaps the kept old bundle back in place of `bundle` (the new bundle then waits in its place
// until a launcher starts).
support::Result<void> put_previous_back(const std::filesystem::path& bundle);

// The version the last applied update named, kept beside `bundle` durably. A failure is logged.
void record_applied(const std::filesystem::path& bundle, std::string_view version);
// Whether the last applied update named `version`.
bool applied_last(const std::filesystem::path& bundle, std::string_view version);

}  // namespace self_update
