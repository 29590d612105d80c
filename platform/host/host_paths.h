// Device paths on the host: the device writes backslashes and no drive letter, the host's system
// takes slashes, and the text is UTF-16 on one side and UTF-8 bytes on the other.
//
// A host path in the device form (DevicePathFromHost), character by character:
//   host '/'                      device '\' (the separator)
//   host '\'                      device U+F05C, a private-use character: a host name may hold a
//                                 backslash, which on the device would be a separator
//   host U+F05C (bytes EF 81 9C)  device U+DCEF U+DC81 U+DC9C, its three bytes escaped as bytes
//                                 that are not UTF-8 are, so that it cannot be taken for a '\'
//   anything else                 as platform/text.h reads it (bytes that are not UTF-8 escaped)
// So /opt/a\b/pelmora.exe is \opt\a<U+F05C>b\pelmora.exe. The device form never holds a '/'.
//
// A device path in the host form (HostPathFromDevice): '\' and '/' become '/', U+F05C becomes
// '\', and the rest is written as platform/text.h writes it (escaped bytes as the bytes).
//
// Every host path comes back from its device form byte for byte, so no two host paths share a
// device form. A device path that did not come from the host, as the launcher builds them from
// its settings, is taken by the same rules: a U+F05C in it stands for a host '\'.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The private-use character that stands for a host '\' in a device path.
inline constexpr char16_t kHostBackslash = u'\uF05C';

std::u16string DevicePathFromHost(std::string_view hostPath);
std::string HostPathFromDevice(std::u16string_view devicePath);

}  // namespace platform
