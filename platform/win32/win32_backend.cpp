// The Win32 backend's end, the table of the kernel handles it hands out, and the services that
// need no file of their own: memory, COM and the debug output.
#include "platform/win32/win32_backend.h"

#include <objbase.h>

#include "platform/text.h"

namespace platform {

Win32Backend::~Win32Backend() {
    RestoreDisplay();
    if (m_font != nullptr) DeleteObject(m_font);
}

Handle Win32Backend::Keep(HANDLE handle, Kind kind, std::uint32_t maxMessage) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return 0;
    if (!FitsSeam(handle)) {
        CloseHandle(handle);
        return 0;
    }
    const Handle h = ToSeam(handle);
    m_opened[h] = Opened{kind, maxMessage};
    return h;
}

HANDLE Win32Backend::Lookup(Handle handle, Kind kind) const {
    const auto it = m_opened.find(handle);
    if (it == m_opened.end() || it->second.kind != kind) return nullptr;
    return FromSeam<HANDLE>(handle);
}

void* Win32Backend::MemoryAlloc(std::size_t bytes) {
    return HeapAlloc(GetProcessHeap(), 0, bytes);
}

void Win32Backend::MemoryFree(void* block) {
    if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

std::int32_t Win32Backend::ComInit(std::uint32_t flags) {
    return static_cast<std::int32_t>(CoInitializeEx(nullptr, flags));
}

// Also to standard error when the program has one, as on the host: a Windows program started
// from a console or with its output redirected says there what it has to say.
void Win32Backend::DebugOutput(const char16_t* text) {
    ToStandardError(Utf16ToUtf8(text));
    OutputDebugStringW(Wide(text));
}

}  // namespace platform
