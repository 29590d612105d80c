// Conversion between the core's UTF-16 text and the host's bytes, used by backends and the trace
// writer only. Only operating-system-independent code here.
//
// Nothing is dropped and nothing fails. A host byte that cannot be read as part of a character is
// escaped: it becomes the unpaired surrogate U+DC80 + byte (such a byte is always 80 or more), and
// that unit is written back as the same byte.
//
// Host bytes to text (Utf8ToUtf16), read from the first byte on:
//  - UTF-8 is read as its characters, a character above U+FFFF as its surrogate pair;
//  - the generalised three-byte form of a surrogate (ED A0 80 to ED BF BF) is read as that
//    surrogate, with two exceptions that are escaped byte by byte instead: the forms of U+DC80 to
//    U+DCFF, which would read as escaped bytes, and the form of a high surrogate (U+D800 to
//    U+DBFF) that a low surrogate would follow, that is, an escaped byte or a low surrogate's
//    form (ED B0 80 to ED BF BF), directly or after more high surrogate forms: read as
//    surrogates, the two would be one pair and be written back as one four-byte character;
//  - every other byte is escaped: bytes that never start a character, overlong forms, code points
//    above U+10FFFF and characters cut short.
// So ED A0 80 alone, or before "x", is U+D800; ED A0 80 80 is U+DCED U+DCA0 U+DC80 U+DC80, and
// ED A0 80 ED B0 80 is U+DCED U+DCA0 U+DC80 U+DC00.
//
// Text to host bytes (Utf16ToUtf8), unit by unit: a high surrogate followed by a low one is their
// four-byte character; U+DC80 to U+DCFF outside a pair is the byte it escapes; any other
// unpaired surrogate is its generalised three-byte form; every other unit is its UTF-8.
//
// What this gives:
//  1. Every byte string comes back as it was: Utf16ToUtf8(Utf8ToUtf16(bytes)) == bytes. In what
//     the reading gives, a high surrogate is followed by a low one only when both were read from
//     one four-byte character, so the writing pairs up exactly those, and writes every other unit
//     back as the bytes it was read from.
//  2. Text comes back unit for unit, Utf8ToUtf16(Utf16ToUtf8(text)) == text, unless escaped
//     bytes (U+DC80 to U+DCFF outside a pair) side by side in it spell what the reading takes for
//     a character or a surrogate's form (U+DCC3 U+DCA9 is read back as U+00E9, U+DCED U+DCA0
//     U+DC80 alone as U+D800): only such a run of escaped bytes changes, into what it spells. So
//     text whose escaped bytes stand apart always comes back, and unpaired surrogates of every
//     other value always do. The bytes written for any unit but an escaped byte begin with a byte
//     that nothing before it can take in, and are read back as that unit: an unpaired high
//     surrogate is followed by a unit that is not a low surrogate, so its form is read as itself
//     again.
//  3. Valid UTF-8 is read as its characters, and text without unpaired surrogates is written as
//     valid UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

constexpr bool IsHighSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool IsLowSurrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
constexpr bool IsSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// The character that starts at text[*at], and *at moved past it: a high surrogate followed by a
// low one is their code point (two units); every other unit, an unpaired surrogate too, is itself.
constexpr std::uint32_t NextCodePoint(std::u16string_view text, std::size_t* at) {
    const std::uint32_t unit = text[(*at)++];
    if (!IsHighSurrogate(unit) || *at == text.size() || !IsLowSurrogate(text[*at])) return unit;
    return 0x10000 + ((unit - 0xD800) << 10) + (text[(*at)++] - 0xDC00u);
}

std::string Utf16ToUtf8(std::u16string_view text);
// Appends one code point (a surrogate included, in its generalised three-byte form) as UTF-8.
void AppendUtf8(std::string& out, std::uint32_t codePoint);
std::u16string Utf8ToUtf16(std::string_view bytes);
// As Utf8ToUtf16, except that the character `reserved` (from U+0080 to U+FFFF, not a surrogate;
// below U+0080 nothing is reserved) is never read as itself: its bytes are escaped, as bytes that
// are not UTF-8 are, so that the caller may give the unit a meaning of its own. Utf16ToUtf8 still
// gives back the bytes, and everything above holds but for that character.
std::u16string Utf8ToUtf16(std::string_view bytes, char16_t reserved);

// The text as UTF-16LE bytes, after the byte-order mark FF FE unless told otherwise: the form of
// the device's text files, its settings file among them.
std::string Utf16LeBytes(std::u16string_view text, bool byteOrderMark = true);

}  // namespace platform
