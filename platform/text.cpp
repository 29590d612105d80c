// UTF-16 <-> UTF-8 for the host side of the seam; see text.h for how unpaired surrogates and
// invalid bytes are kept.
#include "platform/text.h"

#include <cstdint>

namespace platform {

namespace {

// Writes the code point's UTF-8 at p; where the next byte goes.
char* PutUtf8(char* p, std::uint32_t cp) {
    if (cp < 0x80) {
        *p++ = static_cast<char>(cp);
        return p;
    }
    if (cp < 0x800) {
        *p++ = static_cast<char>(0xC0 | (cp >> 6));
    } else {
        if (cp < 0x10000) {
            *p++ = static_cast<char>(0xE0 | (cp >> 12));
        } else {
            *p++ = static_cast<char>(0xF0 | (cp >> 18));
            *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        }
        *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    }
    *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    return p;
}

}  // namespace

void AppendUtf8(std::string& out, std::uint32_t cp) {
    char bytes[4];
    out.append(bytes, static_cast<std::size_t>(PutUtf8(bytes, cp) - bytes));
}

// Written straight into a string sized for the longest outcome (three bytes a unit; a pair's
// four bytes stand for two units), since every host path a launch opens goes through here.
std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out(text.size() * 3, '\0');
    char* p = out.data();
    for (std::size_t i = 0; i < text.size();) {
        const std::uint32_t cp = NextCodePoint(text, &i);
        if (cp >= 0xDC80 && cp <= 0xDCFF) {
            *p++ = static_cast<char>(cp - 0xDC00);  // an escaped host byte
        } else {
            p = PutUtf8(p, cp);  // a character, or an unpaired surrogate in generalised form
        }
    }
    out.resize(static_cast<std::size_t>(p - out.data()));
    return out;
}

std::u16string Utf8ToUtf16(std::string_view bytes) { return Utf8ToUtf16(bytes, 0); }

// A `reserved` below U+0080 reserves nothing: an ASCII byte is always read as itself.
std::u16string Utf8ToUtf16(std::string_view bytes, char16_t reserved) {
    std::u16string out;
    out.reserve(bytes.size());
    // How many units at the end of `out` are high surrogates read from their generalised forms.
    // They stand as long as no low surrogate follows; one that does turns all of them back into
    // their bytes, escaped, so that no high surrogate read alone is ever followed by a low one.
    std::size_t openHighs = 0;
    const auto pushLow = [&](char16_t low) {
        if (openHighs != 0) {
            const std::u16string highs = out.substr(out.size() - openHighs);
            out.resize(out.size() - openHighs);
            for (const char16_t high : highs) {
                out.push_back(static_cast<char16_t>(0xDC00 + 0xED));
                out.push_back(static_cast<char16_t>(0xDC80 + ((high >> 6) & 0x3F)));
                out.push_back(static_cast<char16_t>(0xDC80 + (high & 0x3F)));
            }
            openHighs = 0;
        }
        out.push_back(low);
    };
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const auto cont = [&](std::size_t i) { return i < bytes.size() && (at(i) & 0xC0) == 0x80; };
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char b = at(i);
        std::uint32_t cp = 0;
        std::size_t len = 0;
        if (b < 0x80) {
            cp = b;
            len = 1;
        } else if (b >= 0xC2 && b <= 0xDF && cont(i + 1)) {
            cp = ((b & 0x1Fu) << 6) | (at(i + 1) & 0x3Fu);
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF && cont(i + 1) && cont(i + 2)) {
            cp = ((b & 0x0Fu) << 12) | ((at(i + 1) & 0x3Fu) << 6) | (at(i + 2) & 0x3Fu);
            len = 3;
            // Overlong forms and the escaped-byte surrogates are not accepted as such, so that
            // decoding stays the exact inverse of encoding.
            if (cp < 0x800 || (cp >= 0xDC80 && cp <= 0xDCFF)) len = 0;
        } else if (b >= 0xF0 && b <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
            cp = ((b & 0x07u) << 18) | ((at(i + 1) & 0x3Fu) << 12) | ((at(i + 2) & 0x3Fu) << 6) |
                 (at(i + 3) & 0x3Fu);
            len = 4;
            if (cp < 0x10000 || cp > 0x10FFFF) len = 0;
        }
        if (cp == reserved && cp >= 0x80) len = 0;  // its bytes are escaped one by one
        if (len == 0) {
            pushLow(static_cast<char16_t>(0xDC00 + b));
            i += 1;
            continue;
        }
        i += len;
        if (cp >= 0x10000) {
            openHighs = 0;
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else if (IsHighSurrogate(cp)) {
            out.push_back(static_cast<char16_t>(cp));
            ++openHighs;
        } else if (IsLowSurrogate(cp)) {
            pushLow(static_cast<char16_t>(cp));
        } else {
            openHighs = 0;
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string Utf16LeBytes(std::u16string_view text, bool byteOrderMark) {
    std::string bytes = byteOrderMark ? "\xFF\xFE" : "";
    bytes.reserve(bytes.size() + text.size() * 2);
    for (const char16_t u : text) {
        bytes.push_back(static_cast<char>(u & 0xFF));
        bytes.push_back(static_cast<char>(u >> 8));
    }
    return bytes;
}

}  // namespace platform
