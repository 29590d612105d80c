// The simulated display driver shared by the host and the Windows program.
#include "platform/common/simulated_display.h"

namespace platform {

std::int32_t SimulatedDisplay::Change(DisplaySettingsRecord* record, std::uint32_t flags) {
    if (record->dmFields == DM_DISPLAYQUERYORIENTATION && flags == CDS_TEST) {
        record->dmDisplayOrientation = DMDO_0 | DMDO_90 | DMDO_180 | DMDO_270;
        return DISP_CHANGE_SUCCESSFUL;
    }
    if (record->dmFields == DM_DISPLAYORIENTATION) {
        const std::uint32_t o = record->dmDisplayOrientation;
        if (o != DMDO_0 && o != DMDO_90 && o != DMDO_180 && o != DMDO_270) {
            return DISP_CHANGE_BADMODE;
        }
        // A test of a change only says whether it would work.
        if ((flags & CDS_TEST) == 0) orientation = o;
        return DISP_CHANGE_SUCCESSFUL;
    }
    return DISP_CHANGE_BADMODE;
}

}  // namespace platform
