// State of the host's file services: the table from the seam's file handles to descriptors.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/records.h"

namespace platform {

struct HostFiles {
    struct Open {
        int fd;
        std::int64_t size;  // the opened file's size, from the look that checked its descriptor
        std::string path;   // the host path, to say which file could not be read
    };
    std::map<Handle, Open> open;  // from FileOpen until FileClose, each with its own descriptor
    // The running executable's real path in the device's form, read once when the backend is
    // made: like the device's module file name it is the process's own from its start, and
    // asking the system again at each call would only cost. Empty when it cannot be had.
    std::u16string executable;
};

// The running executable's real path in the device's form: what /proc says it is, or without
// /proc the real file at the path the program was started by, taken against the current folder.
// Empty without either, so that nothing is ever started from a folder that might not be the
// launcher's.
std::u16string ExecutablePath();

}  // namespace platform
