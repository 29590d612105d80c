// The host's simulated display driver: the device's, shared with the Windows program.
#pragma once

#include "platform/common/simulated_display.h"

namespace platform {

using HostDisplay = SimulatedDisplay;

}  // namespace platform
