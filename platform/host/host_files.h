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
        std::int64_t size;  // as the fstat that checked the open file found it
    };
    std::map<Handle, Open> open;  // from FileOpen until FileClose
    // The device path the file services took last and its host path: a load asks about one
    // path again and again.
    std::u16string devicePath;
    std::string hostPath;
    // Whether the existence probe's last look, at that path, found a regular file there; the
    // next open of that path takes the probe's look instead of a look of its own.
    bool probedRegular = false;

    // The host path of a device path, converted once for as long as the same path comes.
    const std::string& HostPathOf(const char16_t* path);
    // The path the program was started by, as a full path: taken when the backend is made
    // (before the program's own code could change its folder), resolved to the real file only
    // when /proc cannot say it. Empty when it cannot be had.
    std::string startedAs;
};

// The path the program was started by, made a full path against the current folder; empty when
// it cannot be had.
std::string StartedAs();

}  // namespace platform
