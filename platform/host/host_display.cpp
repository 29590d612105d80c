// The host's simulated display driver. It answers orientation queries with the mask of the four
// orientations and keeps the orientation it is turned to; any other rotation is refused.
#include "platform/host/host_backend.h"

namespace platform {

std::int32_t HostBackend::DisplayChange(DisplaySettingsRecord* record, std::uint32_t flags) {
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
        if ((flags & CDS_TEST) == 0) display_.orientation = o;
        return DISP_CHANGE_SUCCESSFUL;
    }
    return DISP_CHANGE_BADMODE;
}

}  // namespace platform
