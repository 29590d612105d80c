// The mapping between device paths and the host's own; see host_paths.h.
#include "platform/host/host_paths.h"

#include "platform/text.h"

namespace platform {

std::u16string DevicePathFromHost(std::string_view hostPath) {
    // The host's own U+F05C is read as its escaped bytes, which leaves the unit free for '\'.
    // Both separators are turned after reading: they are characters that are no surrogate, and
    // so are what they become, which keeps the reading's surrogates as they were.
    std::u16string path = Utf8ToUtf16(hostPath, kHostBackslash);
    for (char16_t& c : path) {
        if (c == u'/') {
            c = u'\\';
        } else if (c == u'\\') {
            c = kHostBackslash;
        }
    }
    return path;
}

std::string HostPathFromDevice(std::u16string_view devicePath) {
    std::u16string path(devicePath);
    for (char16_t& c : path) {
        if (c == u'\\') {
            c = u'/';
        } else if (c == kHostBackslash) {
            c = u'\\';
        }
    }
    return Utf16ToUtf8(path);
}

}  // namespace platform
