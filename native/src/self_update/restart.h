#pragma once
// The restart after an applied update: this process becomes the new bundle's program, or, when
// that program cannot be started, the old bundle is put back and its program starts instead.
#include <filesystem>
#include <string>

namespace self_update {

// Replaces this process with `program` (with `argv`), carrying no descriptor but the standard
// streams across. Returns only when no launcher could be started: the error text.
std::string restart_as(const std::filesystem::path& program, char* const argv[]);

}  // namespace self_update
