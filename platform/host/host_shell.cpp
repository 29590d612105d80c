// The shell's message queues on the host.
#include "platform/host/host_backend.h"

namespace platform {

Handle HostBackend::QueueOpen(const char16_t*, const MsgQueueOptions&) { return 0; }
int HostBackend::QueueWrite(Handle, const void*, std::uint32_t, std::uint32_t, std::uint32_t) {
    return 0;
}

}  // namespace platform
