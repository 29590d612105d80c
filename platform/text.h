// Conversion between the core's UTF-16 text and the host's UTF-8 bytes, used by backends and
// the trace writer only. Only operating-system-independent code here.
//
// Nothing is dropped and nothing fails: a host byte that is not part of valid UTF-8 becomes the
// unpaired surrogate U+DC80 + byte, and that surrogate turns back into the same byte; any other
// unpaired surrogate is written as its three-byte generalised UTF-8 form, which decodes back to
// the same surrogate. So host names and arguments round-trip through the core unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

std::string Utf16ToUtf8(std::u16string_view text);
// Appends one code point (a surrogate included, in its generalised three-byte form) as UTF-8.
void AppendUtf8(std::string& out, std::uint32_t codePoint);
std::u16string Utf8ToUtf16(std::string_view bytes);

// The text as UTF-16LE bytes, after the byte-order mark FF FE unless told otherwise: the form of
// the device's text files, its settings file among them.
std::string Utf16LeBytes(std::u16string_view text, bool byteOrderMark = true);

}  // namespace platform
