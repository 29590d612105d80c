// ApplyDisplayMode: turns the screen to a display mode and lays the main window and its Exit
// button out for it, the layout first, so the window never shows the new orientation in the old
// shape.
#include <cstring>

#include "platform/seam.h"
#include "ui/main_window.h"

namespace {

struct ModeLayout {
    std::uint32_t rotation;
    std::int32_t windowWidth, windowHeight;
    std::int32_t buttonX, buttonY;
};

// The Exit button is 280x100 and centred in every mode.
constexpr std::int32_t kButtonWidth = 280;
constexpr std::int32_t kButtonHeight = 100;
constexpr ModeLayout kPortrait{platform::DMDO_90, 480, 720, 100, 310};
constexpr ModeLayout kPortraitTurned{platform::DMDO_270, 480, 720, 100, 310};
constexpr ModeLayout kLandscape{platform::DMDO_0, 720, 480, 220, 190};
constexpr ModeLayout kLandscapeTurned{platform::DMDO_180, 720, 480, 220, 190};

// Mode 0 and every negative value take the portrait row.
const ModeLayout& LayoutOf(DisplayMode mode) {
    switch (mode) {
        case 1: return kPortraitTurned;
        case 2: return kLandscape;
        case 3: return kLandscapeTurned;
        default: return kPortrait;
    }
}

}  // namespace

void CPelmoraMainWnd::ApplyDisplayMode(DisplayMode mode) {
    if (mode >= 4) return;

    platform::DisplaySettingsRecord record;
    std::memset(&record, 0, sizeof record);
    record.dmSize = sizeof record;
    record.dmFields = platform::DM_DISPLAYQUERYORIENTATION;
    // A driver that does not answer orientation queries cannot be turned: leave everything.
    if (platform::DisplayChange(nullptr, &record, 0, platform::CDS_TEST, nullptr) !=
        platform::DISP_CHANGE_SUCCESSFUL) {
        return;
    }

    // The same record serves the change; only the two fields are overwritten.
    record.dmFields = platform::DM_DISPLAYORIENTATION;
    const ModeLayout& layout = LayoutOf(mode);
    platform::WindowSetPos(m_hWnd, m_hWnd, 0, 0, layout.windowWidth, layout.windowHeight, 0);
    m_btnExit.SetPos(layout.buttonX, layout.buttonY, kButtonWidth, kButtonHeight, 0);
    record.dmDisplayOrientation = layout.rotation;
    if (platform::DisplayChange(nullptr, &record, 0, 0, nullptr) != platform::DISP_CHANGE_SUCCESSFUL) {
        platform::QuitPost(0);
    }
}
