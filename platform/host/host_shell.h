// The host's simulated device shell (its taskbar window) and its real message queues.
#pragma once

#include <map>

#include "platform/records.h"

namespace platform {

struct HostShell {
    WindowHandle taskbar = 0;
    std::map<Handle, int> queues;  // handle -> message queue descriptor
};

}  // namespace platform
