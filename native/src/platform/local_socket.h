#pragma once
// A Unix-domain stream socket that programs started later do not inherit.
namespace platform {

// The new socket's descriptor, close-on-exec from its creation; -1 with errno on failure.
int open_local_stream_socket();

}  // namespace platform
