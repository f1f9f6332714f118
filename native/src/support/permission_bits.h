#pragma once
// A mode that comes from outside (a manifest entry, an update archive) sets the read, write and
// execute bits only: never set-user-id, set-group-id or sticky, and never write for the group or
// others where the player's umask withholds it (a 0777 entry under umask 022 gives 0755).
#include <cstdint>

namespace support {

std::uint32_t permission_bits(std::uint32_t mode);

// The umask the process started with, read once without changing it (022 when it cannot be read).
std::uint32_t current_umask();

}  // namespace support
