#pragma once
#include <filesystem>
#include <string>

namespace report {

// The install's id from `install-id` in the install root, kept as written when it is a
// well-formed UUID; otherwise a new random version-4 UUID, saved there when possible.
// Never fails.
std::string install_id(const std::filesystem::path& install_root);

}  // namespace report
