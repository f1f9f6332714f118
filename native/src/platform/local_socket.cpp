/*
 * Sets close-on-exec in the socket call itself where SOCK_CLOEXEC exists, else through fcntl,
 * whose failure closes the new descriptor.
 */
#include "platform/local_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

int open_local_stream_socket() {
#ifdef SOCK_CLOEXEC
  return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
#else
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd >= 0 && fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
#endif
}

}  // namespace platform
