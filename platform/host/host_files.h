// State of the host's file services.
#pragma once

#include <map>

#include "platform/records.h"

namespace platform {

struct HostFiles {
    std::map<Handle, int> open;  // handle -> file descriptor
};

}  // namespace platform
