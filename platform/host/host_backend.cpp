// The host backend's construction, its trace writer, and the services that need no part of
// their own: memory, COM and the debug output.
#include "platform/host/host_backend.h"

#include <cstdlib>

#include "platform/text.h"

namespace platform {

HostBackend::HostBackend() {
    // The shell owns its taskbar window from the start, visible.
    shell_.taskbar = windows_.CreateForeign(u"CTaskBar", true);
    if (const char* path = std::getenv("PELMORA_TRACE"); path != nullptr && *path != 0) {
        TraceTo(path);
    }
}

HostBackend::~HostBackend() { TraceTo(""); }

void HostBackend::TraceTo(const std::string& path) {
    if (trace_ != nullptr) std::fclose(trace_);
    trace_ = nullptr;
    // Close-on-exec, so the viewer never inherits the trace file.
    if (!path.empty()) trace_ = std::fopen(path.c_str(), "ae");
}

void HostBackend::Record(const Event& event) {
    if (trace_ == nullptr) return;
    const std::string line = FormatEventJson(event) + "\n";
    std::fwrite(line.data(), 1, line.size(), trace_);
    std::fflush(trace_);
}

void* HostBackend::MemoryAlloc(std::size_t bytes) { return std::calloc(bytes == 0 ? 1 : bytes, 1); }

void HostBackend::MemoryFree(void* block) { std::free(block); }

// COM has nothing to initialise on the host; the call is traced all the same.
std::int32_t HostBackend::ComInit(std::uint32_t) { return 0; }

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
