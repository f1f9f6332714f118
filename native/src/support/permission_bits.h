#pragma once
// A mode that comes from outside (a manifest entry, an update archive) sets the read, write and
// execute bits only: never set-user-id, set-group-id or sticky.
#include <cstdint>

namespace support {

constexpr std::uint32_t permission_bits(std::uint32_t mode) { return mode & 0777; }

}  // namespace support
