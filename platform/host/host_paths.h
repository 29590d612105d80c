// Device paths on the host: the device writes backslashes and no drive letter, the host's system
// takes slashes, and the text is UTF-16 on one side and UTF-8 bytes on the other.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// A host path as the device presents it: every '/' becomes '\' (/opt/pelmora/pelmora becomes
// \opt\pelmora\pelmora). Bytes that are not UTF-8 survive as platform/text.h keeps them.
std::u16string DevicePathFromHost(std::string_view hostPath);

// A device path as the host's system takes it: '\' and '/' both become '/'.
std::string HostPathFromDevice(std::u16string_view devicePath);

}  // namespace platform
