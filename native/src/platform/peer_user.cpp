/*
 * Asks the kernel for the peer's effective user id, through getpeereid on Apple systems and the
 * SO_PEERCRED socket option elsewhere.
 */
#include "platform/peer_user.h"

#include <sys/socket.h>
#include <unistd.h>

namespace platform {

std::optional<uid_t> peer_user(int socket_fd) {
#ifdef __APPLE__
  uid_t uid = 0;
  gid_t gid = 0;
  if (getpeereid(socket_fd, &uid, &gid) != 0) return std::nullopt;
  return uid;
#else
  ucred cred{};
  socklen_t size = sizeof cred;
  // A reply of another size would not be a whole ucred, so it counts as no answer.
  if (getsockopt(socket_fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred) return std::nullopt;
  return cred.uid;
#endif
}

}  // namespace platform
