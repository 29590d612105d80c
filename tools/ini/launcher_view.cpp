// The host backend with a chosen executable path and one served settings path.
#include "tools/ini/launcher_view.h"

std::u16string LauncherView::ModuleFileName() { return m_modulePath; }

const char16_t* LauncherView::Served(const char16_t* path) const {
    return !m_servedPath.empty() && path == m_servedPath ? m_actualPath.c_str() : path;
}

int LauncherView::FileFind(const char16_t* path) { return HostBackend::FileFind(Served(path)); }

platform::Handle LauncherView::FileOpen(const char16_t* path, std::uint32_t access,
                                        std::uint32_t share, std::uint32_t disposition,
                                        std::uint32_t attributes) {
    return HostBackend::FileOpen(Served(path), access, share, disposition, attributes);
}
