// The launcher's settings: which viewer to start and in which display mode, read afresh at every
// launch from the settings file beside the executable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "types/display_mode.h"

// The viewer's name while no settings file names one (RUN): the window's initialisation gives it
// before any settings are read.
inline constexpr char16_t SETTINGS_DEFAULT_VIEWER_NAME[] = u"WT6explr.exe";

// MODE values of the settings sections as decoded: 0, 2 or 4; 2 while no MODE was accepted.
struct CLaunchSettings {
    std::u16string m_viewerName;
    std::int32_t m_commonMode = 2;
    std::int32_t m_docMode = 2;
    std::int32_t m_pptMode = 2;
    std::int32_t m_xlsMode = 2;
};

// The settings file of an executable at that path: the path with its last three characters
// replaced by "ini"; empty for a path of fewer than four.
std::u16string SettingsPathOf(std::u16string_view executable);

// The executable's own settings file (SettingsPathOf). Its length, or 0 when no path can be
// built (the out string then untouched).
std::uint32_t GetSettingsFilePath(std::u16string* path);

// Overwrites only what the settings file supplies: RUN of [common] (read only when
// IniSectionExists finds [common]) and MODE of [common], [doc], [ppt] and [xls].
void LoadLaunchSettings(CLaunchSettings* settings);

// The display mode of a launch: the decoded MODE of [common], any value of 4 or more counting
// as 2. The document's type plays no part.
DisplayMode GetLaunchDisplayMode(const CLaunchSettings& settings);
