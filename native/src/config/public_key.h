#pragma once
// The Ed25519 key that release manifests are verified with.
#include <array>
#include <string>

#include "support/result.h"

namespace config {

using PublicKey = std::array<unsigned char, 32>;

// QUOR_RELEASE_PUBKEY (trimmed), else the built-in key: base64 of a 32-byte compressed Edwards
// point. A set but blank variable refuses every check and install.
support::Result<PublicKey> public_key();

// The refusal text for a blank QUOR_RELEASE_PUBKEY.
std::string refusal_text();

}  // namespace config
