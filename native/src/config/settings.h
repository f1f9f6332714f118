#pragma once
// The launcher's built-in settings, all in one place. Each can be replaced at run time by its
// environment variable (see config/release_config.h and config/public_key.h).
#include <string_view>

namespace config::settings {

// Release CDN: signed manifests, release notes and content-addressed blobs. QUOR_RELEASE_BASE.
inline constexpr std::string_view kReleaseBase = "https://cdn.quorvander.com";

// The game's service API: server status and report upload. QUOR_AUTH_BASE.
inline constexpr std::string_view kServiceApiBase = "https://api.quorvander.com";

// Base64 of the Ed25519 public key whose private half signs the release manifests.
// QUOR_RELEASE_PUBKEY.
inline constexpr std::string_view kReleasePublicKey = "2hKlzwfy/Rny21oRhnDOxw7b+BSbSsJdeHp4zAUe6Qs=";

// This file, relative to the source tree: the refusal text for a blank key points here.
inline constexpr std::string_view kReleaseKeySource = "native/src/config/settings.h";

// Origin of the wiki pages ("/wiki", "/tr/wiki").
inline constexpr std::string_view kWikiOrigin = "https://wiki.quorvander.com";

inline constexpr std::string_view kDefaultChannel = "alpha";

}  // namespace config::settings
