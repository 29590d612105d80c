// The Win32 backend's display-settings service. The device's record differs from the desktop's
// DEVMODEW in size and offsets, and the device asks in a way the desktop does not (the query
// of supported orientations): each request is translated to a real query or change of the
// display's orientation.
#include "platform/win32/win32_backend.h"

namespace platform {
namespace {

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

}  // namespace

// The flags (CDS_TEST for a test, 0 for a dynamic change) mean the same on both.
std::int32_t Win32Backend::DisplayChange(DisplaySettingsRecord* record, std::uint32_t flags) {
    DEVMODEW current{};
    current.dmSize = sizeof current;
    if (!EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &current)) return DISP_CHANGE_FAILED;

    if (record->dmFields == device::kFieldQueryOrientation) {
        // The desktop cannot be asked which orientations it supports: each quarter turn is
        // tried as a test change, and the device's mask of those accepted is given back.
        std::uint32_t supported = 0;
        for (const std::uint32_t turn :
             {device::kRotate90, device::kRotate180, device::kRotate270}) {
            DEVMODEW mode = Turned(current, DesktopOrientation(turn));
            if (ChangeDisplaySettingsExW(nullptr, &mode, nullptr, CDS_TEST, nullptr) ==
                DISP_CHANGE_SUCCESSFUL) {
                supported |= turn;
            }
        }
        record->dmDisplayOrientation = supported;
        return DISP_CHANGE_SUCCESSFUL;
    }
    if (record->dmFields != device::kFieldOrientation) return DISP_CHANGE_BADPARAM;
    const int orientation = DesktopOrientation(record->dmDisplayOrientation);
    if (orientation < 0) return device::kBadMode;
    DEVMODEW mode = Turned(current, orientation);
    return ChangeDisplaySettingsExW(nullptr, &mode, nullptr, flags, nullptr);
}

}  // namespace platform
