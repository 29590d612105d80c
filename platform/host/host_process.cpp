// The host's command line and process services.
#include "platform/host/host_backend.h"

namespace platform {

void HostBackend::SetArguments(const std::vector<std::string>&) {}
const char16_t* HostBackend::CommandLineGet() { return processes_.commandLine.c_str(); }
int HostBackend::ProcessCreate(const char16_t*, const char16_t*, int, std::uint32_t,
                               ProcessInformation*) {
    return 0;
}
std::uint32_t HostBackend::ProcessWait(Handle, std::uint32_t) { return WAIT_FAILED; }
int HostBackend::HandleClose(Handle) { return 0; }

}  // namespace platform
