// The host's display-settings service: the simulated display driver
// (platform/common/simulated_display.h).
#include "platform/host/host_backend.h"

namespace platform {

std::int32_t HostBackend::DisplayChange(DisplaySettingsRecord* record, std::uint32_t flags) {
    return display_.Change(record, flags);
}

}  // namespace platform
