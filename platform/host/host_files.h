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
    // The path the program was started by, as a full path: taken when the backend is made
    // (before the program's own code could change its folder), resolved to the real file only
    // when /proc cannot say it. Empty when it cannot be had.
    std::string startedAs;
};

// The path the program was started by, made a full path against the current folder; empty when
// it cannot be had.
std::string StartedAs();

}  // namespace platform
