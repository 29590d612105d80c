// The display-settings record as the launcher fills it in, for the tests that make one or look
// at one.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/records.h"

namespace pelmora_test {

// Zero but for its size, the fields named and the orientation.
inline platform::DisplaySettingsRecord DisplayRecord(std::uint32_t fields,
                                                     std::uint32_t orientation) {
    platform::DisplaySettingsRecord r;
    std::memset(&r, 0, sizeof r);
    r.dmSize = sizeof r;
    r.dmFields = fields;
    r.dmDisplayOrientation = orientation;
    return r;
}

}  // namespace pelmora_test
