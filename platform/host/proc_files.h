// Small files of the system's (/proc), read with its own calls alone: a file stream would link
// the C++ locale machinery, more than half of the static launcher's code, for a few numbers.
#pragma once

#include <cstddef>

namespace platform {

// The file's text in `text`, zero-ended, cut to `size` - 1 bytes: its length, or -1 when it
// could not be read.
long ReadSmallFile(const char* path, char* text, std::size_t size);

// What /proc/PID/stat says after the process's name, "S PPID ..." (the name may hold spaces and
// parentheses): from its state on, inside `text`; null when it cannot be read.
const char* ProcessStatAfterName(long pid, char* text, std::size_t size);

}  // namespace platform
