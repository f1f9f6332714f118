#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace report {

// SipHash with the given compression and finalisation rounds (1 and 3 for the install id),
// a 128-bit key and a 64-bit result; nothing when the crypto library cannot compute it.
std::optional<std::uint64_t> siphash(const std::array<unsigned char, 16>& key, std::span<const unsigned char> data,
                      unsigned c_rounds, unsigned d_rounds);

}  // namespace report
