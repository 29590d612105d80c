// State of the host's file services: the table from the seam's file handles to descriptors.
#pragma once

#include <map>
#include <string>

#include "platform/records.h"

namespace platform {

struct HostFiles {
    std::map<Handle, int> open;  // handle -> file descriptor, from FileOpen until FileClose
    // The real path the program was started by, taken when the backend is made (before the
    // program's own code could change its folder); empty when it cannot be had.
    std::string executableAtStart;
};

// The real path of the file the program was started by, resolved against the current folder.
std::string ExecutableAtStart();

}  // namespace platform
