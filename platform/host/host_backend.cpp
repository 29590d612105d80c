// The host backend's construction and the services that need no part of their own: memory, the
// debug output and the window handles.
#include "platform/host/host_backend.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/text.h"

namespace platform {

// Blocks of this size and more are mappings of their own, given back to the system whole when
// freed. The C library would otherwise raise the threshold after the first such block is freed,
// and keep a settings file's later buffers in its heap, resident while the viewer runs.
constexpr int kOwnMapping = 256 << 10;

HostBackend::HostBackend() {
    ::mallopt(M_MMAP_THRESHOLD, kOwnMapping);
    // The shell owns its taskbar window from the start, visible.
    m_shell.taskbar = CreateForeign(u"CTaskBar", true);
    m_files.executable = ExecutablePath();
}

// The process id is asked for each time, so that a window carries the id of the process that
// made it even in a process forked from the one that made the backend.
WindowHandle HostBackend::NewWindowHandle() {
    const auto process = static_cast<std::uint32_t>(::getpid());
    for (std::uint32_t tried = 0; tried < kHostWindowNumbers; ++tried) {
        const WindowHandle h = HostWindowHandle(process, m_nextWindowNumber);
        m_nextWindowNumber = (m_nextWindowNumber + 1) % kHostWindowNumbers;
        if (WindowAt(h) == nullptr) return h;
    }
    return 0;  // every number is taken by a window that still exists
}

// Every block is the C library's; the front clears it.
void* HostBackend::MemoryAlloc(std::size_t bytes) { return std::malloc(bytes); }

void HostBackend::MemoryFree(void* block) { std::free(block); }

HostBackend::~HostBackend() { PutBackDesktop(); }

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
