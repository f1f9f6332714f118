#pragma once
// The XDG base directories of the current user.
#include <filesystem>
#include <optional>

namespace platform {

// `variable` when it holds an absolute path; else the home folder joined with `fallback`.
// A relative or empty value is ignored, as the base-directory rules ask. Nothing without
// either.
std::optional<std::filesystem::path> xdg_base_dir(const char* variable, const std::filesystem::path& fallback);

// $XDG_DATA_HOME, by default ~/.local/share: files an application keeps for the user.
std::optional<std::filesystem::path> xdg_data_home();

// $XDG_STATE_HOME, by default ~/.local/state: what outlives a run but is not worth a backup, logs.
std::optional<std::filesystem::path> xdg_state_home();

// $XDG_CACHE_HOME, by default ~/.cache: what can be deleted at any time.
std::optional<std::filesystem::path> xdg_cache_home();

}  // namespace platform
