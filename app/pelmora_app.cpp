// The application's start-up.
#include "app/pelmora_app.h"

#include "platform/seam.h"
#include "shell/shell.h"

namespace {

constexpr std::uint32_t COINIT_MULTITHREADED = 0;

}  // namespace

CPelmoraApp::~CPelmoraApp() = default;

int CPelmoraApp::Init() {
    platform::ComInit(nullptr, COINIT_MULTITHREADED);
    HideTaskbar();
    if (m_mainWnd.Create(0, 0, 480, 720, 0, 0, 0, 0) == 0) {
        // Without a window nothing would ever end the application: give the taskbar back and
        // skip the message loop.
        ShowTaskbar();
        return 0;
    }
    m_mainWnd.Show(1, 1);
    SendAskShellAppWindow(m_mainWnd.m_hWnd);
    return 1;
}
