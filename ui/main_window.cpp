// The launcher window's class, handlers and exit confirmation.
#include "ui/main_window.h"

#include "kit/message_box.h"
#include "platform/seam.h"

namespace {

constexpr std::uint32_t kExitButtonStyle = 6;
constexpr std::uint32_t kWhite = 0x00FFFFFF;

}  // namespace

const char16_t* CPelmoraMainWnd::GetWindowClassName() { return u"CPelmoraMainWnd"; }

CPelmoraMainWnd::~CPelmoraMainWnd() = default;

int CPelmoraMainWnd::OnWindowInit() {
    if (InitWindowBase() == 0) return 0;

    // The button starts at the portrait position of the 480x720 window it is created in.
    m_btnExit.SetButtonType(kExitButtonStyle);
    m_btnExit.SetPos(100, 310, 280, 100, 0);
    m_btnExit.SetID(ID_EXIT);
    m_btnExit.SetText(u"退出");
    m_btnExit.SetTextColor(kWhite);
    AddUiWin(&m_btnExit);

    m_dblClickCount = 0;
    m_settings.m_viewerName = SETTINGS_DEFAULT_VIEWER_NAME;

    // Posted, not sent: the launch begins once the message loop runs, after the window has been
    // shown and announced to the shell.
    PostUiCommand(ID_LAUNCH, 0, 0);
    return 1;
}

void CPelmoraMainWnd::OnUiCommand(std::uint32_t wParam, std::int32_t) {
    switch (wParam & 0xFFFF) {
        case ID_EXIT:
            ConfirmExit();
            break;
        case ID_LAUNCH:
            RunLaunchSequence();
            RunShutdownSequence();
            break;
        default:
            break;
    }
}

void CPelmoraMainWnd::ConfirmExit() {
    if (MzMessageBox(m_hWnd, u"退出程序?", u"Exit", MZ_MB_YESNO, 0) == MZ_ID_YES) {
        RunShutdownSequence();
    }
}

void CPelmoraMainWnd::OnLButtonDblClk(std::uint32_t, std::int32_t, std::int32_t) {
    // The toggle counts double-clicks rather than looking at the screen: odd ones ask for
    // landscape, even ones for portrait.
    ++m_dblClickCount;
    ApplyDisplayMode(m_dblClickCount % 2 != 0 ? DISPLAY_MODE_LANDSCAPE : DISPLAY_MODE_PORTRAIT);
}
