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

// Why process creation refused the viewer, in the user's words.
std::u16string WhyNotStarted(std::uint32_t error) {
    switch (error) {
        case platform::ERROR_FILE_NOT_FOUND: return u"no such file";
        case platform::ERROR_PATH_NOT_FOUND: return u"no such folder";
        case platform::ERROR_ACCESS_DENIED: return u"not allowed to run it";
        case platform::ERROR_BAD_EXE_FORMAT: return u"not a program";
        case platform::ERROR_DIRECTORY: return u"it is a folder";
        case platform::ERROR_BAD_PATHNAME: return u"not a full path";
        case platform::ERROR_NOT_ENOUGH_MEMORY: return u"not enough memory";
        case platform::ERROR_CANCELLED: return u"the launcher was asked to stop";
        default: {
            std::u16string text = u"error ";
            for (const char c : std::to_string(error)) text.push_back(static_cast<char16_t>(c));
            return text;
        }
    }
}

// One line for whoever watches the launcher: on the device its debug output, on a host its
// standard error.
void SayViewerNotStarted(const std::u16string& viewerPath, const std::u16string& why) {
    const std::u16string line = u"pelmora: cannot start the viewer " + viewerPath + u": " + why + u"\n";
    platform::DebugOutput(line.c_str());
}

}  // namespace

void CPelmoraMainWnd::RunLaunchSequence() {
    const char16_t* commandLine = platform::CommandLineGet();
    LoadLaunchSettings(&m_settings);
    m_launchMode = GetLaunchDisplayMode(m_settings);

    std::u16string folder;
    const bool folderFound = GetExecutableFolder(&folder) != 0;
    const std::u16string viewerPath = folder + m_settings.m_viewerName;

    // The screen is turned before the viewer starts, so it opens in its orientation.
    ApplyDisplayMode(m_launchMode);

    // The viewer comes from the launcher's own folder or not at all: a bare name would be looked
    // for somewhere else. A launch that started nothing ends the application with status 1.
    if (!folderFound) {
        SayViewerNotStarted(viewerPath, u"the launcher's own folder was not found");
        m_exitCode = 1;
        return;
    }
    platform::ProcessInformation pi{};
    const platform::Handle process = StartViewer(viewerPath.c_str(), commandLine, &pi);
    if (process == 0) {
        SayViewerNotStarted(viewerPath, WhyNotStarted(platform::LastErrorGet()));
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

std::uint32_t CPelmoraMainWnd::GetExecutableFolder(std::u16string* folder) {
    if (folder == nullptr) return 0;
    char16_t buffer[kFolderCapacity] = {};
    const std::uint32_t stored = platform::ModuleFileName(buffer, kFolderCapacity);
    // A result of the whole capacity says the path was cut, and the folder of a cut path is not
    // the executable's own: a program of the viewer's name there must never be started.
    if (stored == 0 || stored >= kFolderCapacity) return 0;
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
