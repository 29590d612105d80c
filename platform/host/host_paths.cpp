// The mapping between device paths and the host's own.
#include "platform/host/host_paths.h"

#include <algorithm>

#include "platform/text.h"

namespace platform {

std::u16string DevicePathFromHost(std::string_view hostPath) {
    std::u16string path = Utf8ToUtf16(hostPath);
    std::replace(path.begin(), path.end(), u'/', u'\\');
    return path;
}

std::string HostPathFromDevice(std::u16string_view devicePath) {
    // Both separators are ASCII, so they can be turned after the conversion: no byte of a
    // multi-byte UTF-8 sequence is ever '\' or '/'.
    std::string path = Utf16ToUtf8(devicePath);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

}  // namespace platform
