#pragma once
// Who is at the other end of a connected Unix-domain socket.
#include <sys/types.h>

#include <optional>

namespace platform {

// The effective user id of the peer (as it was when it connected or listened), or nothing when
// the system cannot tell.
std::optional<uid_t> peer_user(int socket_fd);

}  // namespace platform
