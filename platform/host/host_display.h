// The host's simulated display driver.
#pragma once

#include <cstdint>

#include "platform/records.h"

namespace platform {

struct HostDisplay {
    std::uint32_t orientation = DMDO_90;  // the phone stands upright
};

}  // namespace platform
