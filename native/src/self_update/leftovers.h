#pragma once
// Temporaries that a killed update leaves beside the bundle under random names.
#include <filesystem>
#include <string_view>
#include <vector>

namespace self_update {

// The entries of `folder` named `prefix` and six more characters (mkstemp's and mkdtemp's
// templates) that are of `type` themselves, a symbolic link never counting; in no set order.
std::vector<std::filesystem::path> leftover_temporaries(const std::filesystem::path& folder, std::string_view prefix,
                                                        std::filesystem::file_type type);

}  // namespace self_update
