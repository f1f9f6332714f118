#pragma once
// Which desktop's conventions the per-user places and the application bundle follow. The
// build picks its own; the other form stays callable so its rules remain tested everywhere.
namespace platform {

enum class Desktop { Linux, MacOS };

#if defined(__APPLE__)
inline constexpr Desktop kDesktop = Desktop::MacOS;
#else
inline constexpr Desktop kDesktop = Desktop::Linux;
#endif

}  // namespace platform
