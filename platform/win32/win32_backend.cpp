// The Win32 backend's construction, its trace writer, the table of the kernel handles it hands
// out, and the services that need no file of their own: memory, COM and the debug output.
#include "platform/win32/win32_backend.h"

#include <objbase.h>

#include <string>

namespace platform {

Win32Backend::Win32Backend() {
    const DWORD size = GetEnvironmentVariableW(L"PELMORA_TRACE", nullptr, 0);
    if (size > 1) {
        std::u16string path(size, u'\0');
        const DWORD got = GetEnvironmentVariableW(L"PELMORA_TRACE", Wide(path.data()), size);
        path.resize(got);
        TraceTo(path);
    }
}

Win32Backend::~Win32Backend() {
    TraceTo(u"");
    if (font_ != nullptr) DeleteObject(font_);
}

void Win32Backend::TraceTo(const std::u16string& path) {
    if (trace_ != INVALID_HANDLE_VALUE) CloseHandle(trace_);
    trace_ = INVALID_HANDLE_VALUE;
    // Not inheritable, so the viewer never holds the trace file; appended to, so that the
    // lines of several programs tracing into one file stay whole.
    if (!path.empty()) {
        trace_ =
            CreateFileW(Wide(path.c_str()), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
}

void Win32Backend::Record(const Event& event) {
    if (trace_ == INVALID_HANDLE_VALUE) return;
    const std::string line = FormatEventJson(event) + "\n";
    DWORD written = 0;
    WriteFile(trace_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

Handle Win32Backend::Keep(HANDLE handle, Kind kind, std::uint32_t maxMessage) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return 0;
    if (!FitsSeam(handle)) {
        CloseHandle(handle);
        return 0;
    }
    const Handle h = ToSeam(handle);
    opened_[h] = Opened{kind, maxMessage};
    return h;
}

HANDLE Win32Backend::Lookup(Handle handle, Kind kind) const {
    const auto it = opened_.find(handle);
    if (it == opened_.end() || it->second.kind != kind) return nullptr;
    return FromSeam<HANDLE>(handle);
}

void* Win32Backend::MemoryAlloc(std::size_t bytes) {
    return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes == 0 ? 1 : bytes);
}

void Win32Backend::MemoryFree(void* block) {
    if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

std::int32_t Win32Backend::ComInit(std::uint32_t flags) {
    return static_cast<std::int32_t>(CoInitializeEx(nullptr, flags));
}

void Win32Backend::DebugOutput(const char16_t* text) { OutputDebugStringW(Wide(text)); }

}  // namespace platform
