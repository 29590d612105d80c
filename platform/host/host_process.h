// State of the host's process services.
#pragma once

#include <string>

#include "platform/records.h"

namespace platform {

struct HostProcesses {
    std::u16string commandLine;
};

}  // namespace platform
