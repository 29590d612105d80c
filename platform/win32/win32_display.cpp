// The Win32 backend's display-settings service. By default it is the simulated device display
// that the host serves as well: the device's display modes turn the device's own screen, and on
// a desktop the same request would turn the user's monitor (the shutdown's portrait would leave
// a landscape monitor on its side). Asked for the real display, it translates each request to a
// real query or change of the desktop's orientation, and puts the desktop's settings of the
// start back when it is done.
#include "platform/win32/win32_backend.h"

namespace platform {
namespace {

class System : public DesktopDisplay {
public:
    bool Current(DEVMODEW* mode) override {
        return EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, mode) != FALSE;
    }
    LONG Change(DEVMODEW* mode, DWORD flags) override {
        return ChangeDisplaySettingsExW(nullptr, mode, nullptr, flags, nullptr);
    }
};

// The device's rotation values as the desktop numbers them (the device's 270 is 4, the
// desktop's 3); -1 for a value the device does not define.
int DesktopOrientation(std::uint32_t deviceOrientation) {
    switch (deviceOrientation) {
        case device::kRotate0: return DMDO_DEFAULT;
        case device::kRotate90: return DMDO_90;
        case device::kRotate180: return DMDO_180;
        case device::kRotate270: return DMDO_270;
        default: return -1;
    }
}

// The current mode turned to the orientation: a quarter turn swaps width and height.
DEVMODEW Turned(const DEVMODEW& current, int orientation) {
    DEVMODEW mode = current;
    mode.dmFields = DM_DISPLAYORIENTATION | DM_PELSWIDTH | DM_PELSHEIGHT;
    mode.dmDisplayOrientation = static_cast<DWORD>(orientation);
    if ((static_cast<DWORD>(orientation) - current.dmDisplayOrientation) % 2 != 0) {
        mode.dmPelsWidth = current.dmPelsHeight;
        mode.dmPelsHeight = current.dmPelsWidth;
    }
    return mode;
}

bool SameShape(const DEVMODEW& a, const DEVMODEW& b) {
    return a.dmDisplayOrientation == b.dmDisplayOrientation && a.dmPelsWidth == b.dmPelsWidth &&
           a.dmPelsHeight == b.dmPelsHeight;
}

}  // namespace

DesktopDisplay& SystemDisplay() {
    static System system;
    return system;
}

void Win32Backend::UseRealDisplay(DesktopDisplay& desktop) {
    RestoreDisplay();
    m_desktop = &desktop;
    m_start = DEVMODEW{};
    m_start.dmSize = sizeof m_start;
    m_haveStart = desktop.Current(&m_start);
    m_changed = false;
}

// Put back only after the service made a change, and only when the display is not as it was at
// the start already: a display the launcher never turned is left alone.
void Win32Backend::RestoreDisplay() {
    if (m_desktop == nullptr || !m_changed) return;
    m_changed = false;
    DEVMODEW now{};
    now.dmSize = sizeof now;
    if (m_desktop->Current(&now) && SameShape(now, m_start)) return;
    DEVMODEW back = m_start;
    back.dmFields = DM_DISPLAYORIENTATION | DM_PELSWIDTH | DM_PELSHEIGHT;
    m_desktop->Change(&back, 0);
}

std::int32_t Win32Backend::DisplayChange(DisplaySettingsRecord* record, std::uint32_t flags) {
    if (m_desktop == nullptr) return m_simulated.Change(record, flags);
    return RealDisplayChange(record, flags);
}

// The flags (CDS_TEST for a test, 0 for a dynamic change) mean the same on both.
std::int32_t Win32Backend::RealDisplayChange(DisplaySettingsRecord* record, std::uint32_t flags) {
    // Settings that could not be remembered could not be put back: nothing is changed.
    if (!m_haveStart) return DISP_CHANGE_FAILED;
    DEVMODEW current{};
    current.dmSize = sizeof current;
    if (!m_desktop->Current(&current)) return DISP_CHANGE_FAILED;

    if (record->dmFields == device::kFieldQueryOrientation) {
        // The desktop cannot be asked which orientations it supports: each quarter turn is
        // tried as a test change, and the device's mask of those accepted is given back.
        std::uint32_t supported = 0;
        for (const std::uint32_t turn :
             {device::kRotate90, device::kRotate180, device::kRotate270}) {
            DEVMODEW mode = Turned(current, DesktopOrientation(turn));
            if (m_desktop->Change(&mode, CDS_TEST) == DISP_CHANGE_SUCCESSFUL) supported |= turn;
        }
        record->dmDisplayOrientation = supported;
        return DISP_CHANGE_SUCCESSFUL;
    }
    if (record->dmFields != device::kFieldOrientation) return DISP_CHANGE_BADPARAM;
    const int orientation = DesktopOrientation(record->dmDisplayOrientation);
    if (orientation < 0) return device::kBadMode;
    DEVMODEW mode = Turned(current, orientation);
    // Even a change that failed may have left the display otherwise than it was.
    if ((flags & CDS_TEST) == 0) m_changed = true;
    return m_desktop->Change(&mode, flags);
}

}  // namespace platform
