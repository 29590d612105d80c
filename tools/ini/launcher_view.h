// The host backend as a launcher in another place would see it: the executable's path is the
// one given, and the settings path built from it may be served from another file. So
// LoadLaunchSettings runs unchanged against any settings file or beside any executable.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host/host_backend.h"

class LauncherView : public platform::HostBackend {
public:
    // modulePath: what ModuleFileName reports. A file path the reader opens that equals
    // `servedPath` is opened as `actualPath` instead; an empty servedPath serves nothing else.
    LauncherView(std::u16string modulePath, std::u16string servedPath, std::u16string actualPath)
        : m_modulePath(std::move(modulePath)),
          m_servedPath(std::move(servedPath)),
          m_actualPath(std::move(actualPath)) {}

    std::u16string ModuleFileName() override;
    int FileFind(const char16_t* path) override;
    platform::Handle FileOpen(const char16_t* path, std::uint32_t access, std::uint32_t share,
                              std::uint32_t disposition, std::uint32_t attributes) override;

private:
    const char16_t* Served(const char16_t* path) const;

    std::u16string m_modulePath;
    std::u16string m_servedPath;
    std::u16string m_actualPath;
};
