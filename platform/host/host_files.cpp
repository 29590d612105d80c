// The host's file services and the executable's path.
#include "platform/host/host_backend.h"

namespace platform {

int HostBackend::FileFind(const char16_t*) { return 0; }
Handle HostBackend::FileOpen(const char16_t*, std::uint32_t, std::uint32_t, std::uint32_t,
                             std::uint32_t) {
    return 0;
}
std::int64_t HostBackend::FileSize(Handle) { return -1; }
int HostBackend::FileRead(Handle, void*, std::uint32_t, std::uint32_t*) { return 0; }
void HostBackend::FileClose(Handle) {}
std::uint32_t HostBackend::ModuleFileName(char16_t*, std::uint32_t) { return 0; }

}  // namespace platform
