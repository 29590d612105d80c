// The launcher's settings: keys, defaults and the decoding of MODE.
#include "settings/launch_settings.h"

#include "platform/module_path.h"
#include "settings/ini_reader.h"

namespace {

constexpr std::uint32_t kPathCapacity = 260;
constexpr std::int32_t kNotSet = 4;

// MODE 0 and 1 decode to 0, 2 to 2, 3 to 4; "not set" keeps the field.
void DecodeMode(const char16_t* section, const std::u16string& path, std::int32_t* field) {
    std::int32_t working = kNotSet;
    std::int32_t read = 0;
    if (IniReadInt(section, u"MODE", &read, path.c_str()) == 1 &&
        static_cast<std::uint32_t>(read) <= 3) {
        working = read;
    }
    switch (working) {
        case 0:
        case 1: *field = 0; break;
        case 2: *field = 2; break;
        case 3: *field = 4; break;
        default: break;
    }
}

}  // namespace

std::u16string SettingsPathOf(std::u16string_view executable) {
    if (executable.size() < 4) return u"";
    return std::u16string(executable.substr(0, executable.size() - 3)) + u"ini";
}

std::uint32_t GetSettingsFilePath(std::u16string* path) {
    if (path == nullptr) return 0;
    // A cut path gives none: its "ini" would name another file.
    const std::u16string settings = SettingsPathOf(platform::ReadModulePath(kPathCapacity).path);
    if (settings.empty()) return 0;
    *path = settings;
    return static_cast<std::uint32_t>(path->size());
}

void LoadLaunchSettings(CLaunchSettings* settings) {
    if (settings == nullptr) return;
    std::u16string path;
    GetSettingsFilePath(&path);

    if (IniSectionExists(u"common", path.c_str()) == 1) {
        std::u16string viewer;
        if (IniReadString(u"common", u"RUN", &viewer, path.c_str()) == 1) {
            settings->m_viewerName = viewer;
        }
    }
    DecodeMode(u"common", path, &settings->m_commonMode);
    DecodeMode(u"doc", path, &settings->m_docMode);
    DecodeMode(u"ppt", path, &settings->m_pptMode);
    DecodeMode(u"xls", path, &settings->m_xlsMode);
}

DisplayMode GetLaunchDisplayMode(const CLaunchSettings& settings) {
    return settings.m_commonMode >= 4 ? DISPLAY_MODE_LANDSCAPE : settings.m_commonMode;
}
