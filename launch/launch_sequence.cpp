// The launch and shutdown sequences: the viewer started from the launcher's folder with the
// launcher's own command line, waited for, then the screen, taskbar and shell put back.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/seam.h"
#include "settings/launch_settings.h"
#include "shell/shell.h"
#include "ui/main_window.h"

namespace {

constexpr std::uint32_t kFolderCapacity = 150;

}  // namespace

void CPelmoraMainWnd::RunLaunchSequence() {
    const char16_t* commandLine = platform::CommandLineGet();
    LoadLaunchSettings(&m_settings);
    m_launchMode = GetLaunchDisplayMode(m_settings);

    std::u16string folder;
    GetExecutableFolder(&folder);
    const std::u16string viewerPath = folder + m_settings.m_viewerName;

    // The screen is turned before the viewer starts, so it opens in its orientation.
    ApplyDisplayMode(m_launchMode);

    platform::ProcessInformation pi{};
    const platform::Handle process = StartViewer(viewerPath.c_str(), commandLine, &pi);
    if (process != 0) {
        platform::ProcessWait(process, platform::INFINITE);
        platform::HandleClose(pi.hThread);
        platform::HandleClose(pi.hProcess);
    }
}

void CPelmoraMainWnd::RunShutdownSequence() {
    ApplyDisplayMode(DISPLAY_MODE_PORTRAIT);
    ShowTaskbar();
    SendAskShellAppLeaving();
    platform::QuitPost(0);
}

std::uint32_t CPelmoraMainWnd::GetExecutableFolder(std::u16string* folder) {
    if (folder == nullptr) return 0;
    char16_t buffer[kFolderCapacity] = {};
    const std::uint32_t stored = platform::ModuleFileName(buffer, kFolderCapacity);
    // A path that fills the buffer may have been cut short, and the folder of a cut path is not
    // the executable's own: a program of the viewer's name there must never be started.
    if (stored == 0 || stored >= kFolderCapacity - 1) return 0;
    const std::u16string_view path(buffer, stored);
    const std::size_t slash = path.rfind(u'\\');
    if (slash == std::u16string_view::npos) return 0;
    folder->assign(path.substr(0, slash + 1));
    return static_cast<std::uint32_t>(folder->size());
}

platform::Handle CPelmoraMainWnd::StartViewer(const char16_t* application,
                                              const char16_t* commandLine,
                                              platform::ProcessInformation* pi) {
    if (application == nullptr || *application == 0 || pi == nullptr) return 0;
    *pi = platform::ProcessInformation{0, 0, 0, 0};
    platform::ProcessCreate(application, commandLine, nullptr, nullptr, 0,
                            platform::INHERIT_CALLER_PRIORITY, nullptr, nullptr, nullptr, pi);
    return pi->hProcess;
}
