// Writing a whole message to a socket, for the launcher's end of its helper and for sway's IPC.
#pragma once

#include <cstddef>

namespace platform {

// Sends all `size` bytes, again after an interruption, without a SIGPIPE when the peer has gone:
// false when not all could be sent. It allocates nothing: a crash's handler calls it.
bool SendAll(int fd, const char* data, std::size_t size);

}  // namespace platform
