/*
 * Fixes the launcher's identity strings at compile time; the version number stands in both
 * kLauncherVersion and kUserAgent, so change them together.
 */
#pragma once
#include <string_view>

namespace lib {

inline constexpr std::string_view kLauncherVersion = "0.7.1";
inline constexpr std::string_view kPlatform = "macos";
inline constexpr std::string_view kUserAgent = "QuorvanderLauncher/0.7.1";
inline constexpr std::string_view kAppIdentifier = "com.quorvander.launcher";
inline constexpr std::string_view kPackageName = "Quorvander";

}  // namespace lib
