// A simulated display driver of the device: it stands upright (DMDO_90), answers the query of
// supported orientations with the mask of the four orientations and keeps the orientation it
// is turned to. The host serves its display with it, and so does the Windows program unless it
// is told to turn the real one. Only operating-system-independent declarations here.
#pragma once

#include <cstdint>

#include "platform/records.h"

namespace platform {

struct SimulatedDisplay {
    std::uint32_t orientation = DMDO_90;  // the phone stands upright

    // The display-settings service (backend.h's DisplayChange): a query asked as a test gets
    // the four orientations; a change to one of them is kept, a test of one only says it would
    // work; any other rotation or request is refused with DISP_CHANGE_BADMODE.
    std::int32_t Change(DisplaySettingsRecord* record, std::uint32_t flags);
};

}  // namespace platform
