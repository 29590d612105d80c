// The launcher's only window: full screen, one Exit button; it starts the launch by posting
// ID_LAUNCH to itself, asks before exiting, and toggles the orientation on a double-click.
#pragma once

#include <cstdint>

#include "types/display_mode.h"
#include "kit/mz_wnd.h"
#include "settings/launch_settings.h"

// Command identifiers in the low 16 bits of UI_COMMAND_MESSAGE's first parameter.
inline constexpr std::uint32_t ID_EXIT = 101;
inline constexpr std::uint32_t ID_LAUNCH = 201;

class CPelmoraMainWnd : public CMzWnd {
public:
    const char16_t* GetWindowClassName() override;
    ~CPelmoraMainWnd() override;
    int OnWindowInit() override;
    void OnUiCommand(std::uint32_t wParam, std::int32_t lParam) override;
    void OnLButtonDblClk(std::uint32_t keys, std::int32_t x, std::int32_t y) override;

    // Asks "退出程序?" and runs the shutdown sequence on Yes.
    void ConfirmExit();

    // The launch: settings, display mode, the viewer started from the launcher's own folder
    // (launch/viewer_start.h) with the launcher's command line and waited for without a time
    // limit. When no viewer could be started it says so in one line of debug output and sets
    // m_exitCode to 1.
    void RunLaunchSequence();
    // Portrait, the taskbar shown, the shell told, the quit message posted with m_exitCode.
    void RunShutdownSequence();
    // Turns the screen to the mode and lays out the window and the Exit button for it.
    void ApplyDisplayMode(DisplayMode mode);

    UiButton m_btnExit;
    std::int32_t m_dblClickCount;  // set by OnWindowInit
    CLaunchSettings m_settings;
    DisplayMode m_launchMode = DISPLAY_MODE_LANDSCAPE;
    // The exit code the shutdown ends the application with: 1 once a launch started no viewer.
    int m_exitCode = 0;
};
