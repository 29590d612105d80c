// The host backend's construction and the services that need no part of their own: memory and
// the debug output.
#include "platform/host/host_backend.h"

#include <cstdio>
#include <cstdlib>

#include "platform/text.h"

namespace platform {

HostBackend::HostBackend() {
    // The shell owns its taskbar window from the start, visible.
    shell_.taskbar = CreateForeign(u"CTaskBar", true);
    files_.executableAtStart = ExecutableAtStart();
}

void* HostBackend::MemoryAlloc(std::size_t bytes) { return std::calloc(bytes == 0 ? 1 : bytes, 1); }

void HostBackend::MemoryFree(void* block) { std::free(block); }

void HostBackend::DebugOutput(const char16_t* text) {
    const std::string bytes = Utf16ToUtf8(text);
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
}

namespace {
// Constructed before the program's own static objects and so destroyed after them.
__attribute__((init_priority(101))) HostBackend g_backend;
}  // namespace

HostBackend& TheHostBackend() { return g_backend; }

}  // namespace platform
