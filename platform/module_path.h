// The running executable's path as the core reads it: one call of the module-file-name service
// into a zero-filled buffer, and the one rule for telling a whole path from a cut one.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct ModulePath {
    std::u16string path;  // the whole path; empty when the service failed or had to cut it
    bool cut = false;     // the path did not fit the buffer
};

// Reads the path into a buffer of `capacity` characters, the terminating zero included.
ModulePath ReadModulePath(std::uint32_t capacity);

}  // namespace platform
