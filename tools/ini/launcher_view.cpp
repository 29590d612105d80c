// The host backend with a chosen executable path and one served settings path.
#include "tools/ini/launcher_view.h"

#include <algorithm>
#include <cstring>

std::uint32_t LauncherView::ModuleFileName(char16_t* buffer, std::uint32_t capacity) {
    if (buffer == nullptr || capacity == 0) return 0;
    // Cut as the seam's contract says: capacity - 1 characters and the zero, and the result is
    // the capacity itself.
    const std::size_t stored = std::min<std::size_t>(m_modulePath.size(), capacity - 1);
    std::memcpy(buffer, m_modulePath.data(), stored * sizeof(char16_t));
    buffer[stored] = 0;
    return stored < m_modulePath.size() ? capacity : static_cast<std::uint32_t>(stored);
}

const char16_t* LauncherView::Served(const char16_t* path) const {
    return !m_servedPath.empty() && path == m_servedPath ? m_actualPath.c_str() : path;
}

int LauncherView::FileFind(const char16_t* path) { return HostBackend::FileFind(Served(path)); }

platform::Handle LauncherView::FileOpen(const char16_t* path, std::uint32_t access,
                                        std::uint32_t share, std::uint32_t disposition,
                                        std::uint32_t attributes) {
    return HostBackend::FileOpen(Served(path), access, share, disposition, attributes);
}
