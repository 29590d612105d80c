// The host's simulated device shell (its taskbar window) and its real message queues.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/records.h"

namespace platform {

// The system's name of the device's queue of that name: "/" and its name.
std::string HostQueuePath(std::u16string_view name);

struct HostShell {
    HostShell() = default;
    // Closes the queue descriptors: the launcher never closes a queue, the backend's end does.
    ~HostShell();
    HostShell(const HostShell&) = delete;
    HostShell& operator=(const HostShell&) = delete;

    WindowHandle taskbar = 0;
    std::map<Handle, int> queues;  // handle -> POSIX message queue descriptor
};

}  // namespace platform
