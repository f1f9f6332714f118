#pragma once
// Building small folder trees for tests.
#include <filesystem>
#include <string_view>

namespace testkit {

// Writes `bytes` to `file`, creating its parent folders, with the permission bits `mode`.
void put_file(const std::filesystem::path& file, std::string_view bytes,
              std::filesystem::perms mode = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

// An executable shell script at `file`.
void put_script(const std::filesystem::path& file, std::string_view body);

// The permission bits (07777) of the file a path names, links followed; 0 when there is none.
unsigned permission_bits_of(const std::filesystem::path& path);

}  // namespace testkit
