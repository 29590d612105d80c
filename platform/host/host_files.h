// State of the host's file services: the table from the seam's file handles to descriptors.
#pragma once

#include <map>

#include "platform/records.h"

namespace platform {

struct HostFiles {
    std::map<Handle, int> open;  // handle -> file descriptor, from FileOpen until FileClose
};

}  // namespace platform
