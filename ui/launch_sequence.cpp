// The launch and shutdown sequences: the viewer started from the launcher's folder with the
// launcher's own command line, waited for, then the screen, taskbar and shell put back.
#include <cstdint>
#include <string>

#include "launch/viewer_start.h"
#include "platform/seam.h"
#include "settings/launch_settings.h"
#include "shell/shell.h"
#include "ui/main_window.h"

void CPelmoraMainWnd::RunLaunchSequence() {
    const char16_t* commandLine = platform::CommandLineGet();
    LoadLaunchSettings(&m_settings);
    m_launchMode = GetLaunchDisplayMode(m_settings);

    std::u16string folder;
    const bool folderFound = GetExecutableFolder(&folder) != 0;
    const std::u16string viewerPath = folder + m_settings.m_viewerName;

    // The screen is turned before the viewer starts, so it opens in its orientation.
    ApplyDisplayMode(m_launchMode);

    // Without the launcher's own folder the viewer path is the bare name, which process creation
    // refuses as no full path: a program of that name elsewhere is never started. A launch that
    // started nothing ends the application with status 1.
    platform::ProcessInformation pi{};
    const platform::Handle process = StartViewer(viewerPath.c_str(), commandLine, &pi);
    if (process == 0) {
        // An empty path was never handed to process creation, so it has no reason to give.
        const std::uint32_t error = viewerPath.empty() ? 0 : platform::LastErrorGet();
        const bool noFolder =
            !folderFound && (error == 0 || error == platform::ERROR_BAD_PATHNAME);
        SayViewerNotStarted(viewerPath, noFolder ? u"the launcher's own folder was not found"
                                                 : WhyNotStarted(error));
        m_exitCode = 1;
        return;
    }
    platform::ProcessWait(process, platform::INFINITE);
    platform::HandleClose(pi.hThread);
    platform::HandleClose(pi.hProcess);
}

void CPelmoraMainWnd::RunShutdownSequence() {
    ApplyDisplayMode(DISPLAY_MODE_PORTRAIT);
    ShowTaskbar();
    SendAskShellAppLeaving();
    platform::QuitPost(m_exitCode);
}
