// State of the host's file services: the table from the seam's file handles to descriptors.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <string>

#include "platform/records.h"

namespace platform {

struct HostFiles {
    struct Open {
        int fd;
        std::int64_t position;  // where the next read starts: handles may share a descriptor
        bool readOnly;
        struct stat look;  // the opened file, as the look that checked it found it
    };
    std::map<Handle, Open> open;  // from FileOpen until FileClose
    // The descriptor of the last read-only file closed, kept open for the next open of the same
    // file: a load opens its file six times in a row. Taken again only when the probe just before
    // that open finds the very file it was opened on, unchanged in everything an open judges;
    // closed before a program is started or waited for.
    struct Kept {
        int fd = -1;
        struct stat look {};
    } kept;
    // The device path the file services took last and its host path: a load asks about one
    // path again and again.
    std::u16string devicePath;
    std::string hostPath;
    // Whether the existence probe's last look, at that path, found a regular file there, and
    // that look; the next open of that path takes it instead of a look of its own.
    bool probedRegular = false;
    struct stat probed {};

    // The host path of a device path, converted once for as long as the same path comes.
    const std::string& HostPathOf(const char16_t* path);
    // The kept descriptor, when the regular file the probe has just found at the path being
    // opened is the one it was opened on; else -1. Handles that share it read each from its
    // own position.
    int TakeKept() const;
    // Keeps the descriptor of a closed read-only file in place of the one kept before.
    void Keep(int fd, const struct stat& look);
    // Lets go of the kept descriptor, if there is one.
    void CloseKept();
    // Whether an open handle reads through the descriptor.
    bool InUse(int fd) const;
    // The path the program was started by, as a full path: taken when the backend is made
    // (before the program's own code could change its folder), resolved to the real file only
    // when /proc cannot say it. Empty when it cannot be had.
    std::string startedAs;
};

// The path the program was started by, made a full path against the current folder; empty when
// it cannot be had.
std::string StartedAs();

}  // namespace platform
