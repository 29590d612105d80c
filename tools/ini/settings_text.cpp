// A settings file's form, units and lines.
#include "tools/ini/settings_text.h"

#include <cstdio>

#include "platform/text.h"

namespace {

unsigned char Byte(std::string_view bytes, std::size_t i) {
    return static_cast<unsigned char>(bytes[i]);
}

// Mostly-ASCII UTF-16LE text has a zero in most odd bytes and in few even ones.
bool LooksLikeUtf16Le(std::string_view bytes) {
    if (bytes.size() < 2 || bytes.size() % 2 != 0) return false;
    std::size_t zeroHigh = 0;
    std::size_t zeroLow = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        if (Byte(bytes, i) == 0) ++zeroLow;
        if (Byte(bytes, i + 1) == 0) ++zeroHigh;
    }
    const std::size_t units = bytes.size() / 2;
    return zeroHigh * 2 > units && zeroLow * 4 < units;
}

}  // namespace

FileForm FormOf(std::string_view bytes) {
    if (bytes.empty()) return FileForm::Empty;
    if (bytes.size() == 1) return FileForm::OneByte;
    if (Byte(bytes, 0) == 0xFF && Byte(bytes, 1) == 0xFE) return FileForm::Utf16LeWithMark;
    if (Byte(bytes, 0) == 0xFE && Byte(bytes, 1) == 0xFF) return FileForm::Utf16BeWithMark;
    if (bytes.size() >= 3 && Byte(bytes, 0) == 0xEF && Byte(bytes, 1) == 0xBB &&
        Byte(bytes, 2) == 0xBF) {
        return FileForm::Utf8WithMark;
    }
    return LooksLikeUtf16Le(bytes) ? FileForm::Utf16LeNoMark : FileForm::OtherBytes;
}

std::string DescribeForm(FileForm form) {
    switch (form) {
        case FileForm::Utf16LeWithMark: return "UTF-16LE with the byte-order mark FF FE";
        case FileForm::Empty: return "an empty file";
        case FileForm::OneByte: return "a file of one byte";
        case FileForm::Utf16BeWithMark: return "UTF-16 big-endian (byte-order mark FE FF)";
        case FileForm::Utf8WithMark: return "UTF-8 with a byte-order mark (EF BB BF)";
        case FileForm::Utf16LeNoMark: return "UTF-16LE without its byte-order mark";
        case FileForm::OtherBytes: return "UTF-8 or an 8-bit code page, without a byte-order mark";
    }
    return "";
}

std::u16string UnitsAfterMark(std::string_view bytes) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 2; i < bytes.size(); i += 2) {
        const unsigned high = i + 1 < bytes.size() ? Byte(bytes, i + 1) : 0;
        units.push_back(static_cast<char16_t>(Byte(bytes, i) | (high << 8)));
    }
    return units;
}

std::u16string DecodeAnyForm(std::string_view bytes, FileForm form) {
    switch (form) {
        case FileForm::Utf16LeWithMark: return UnitsAfterMark(bytes);
        case FileForm::Utf16LeNoMark: return UnitsAfterMark("\xFF\xFE" + std::string(bytes));
        case FileForm::Utf16BeWithMark: {
            std::u16string units;
            for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
                units.push_back(static_cast<char16_t>((Byte(bytes, i) << 8) | Byte(bytes, i + 1)));
            }
            return units;
        }
        case FileForm::Utf8WithMark: return platform::Utf8ToUtf16(bytes.substr(3));
        case FileForm::Empty:
        case FileForm::OneByte:
        case FileForm::OtherBytes: return platform::Utf8ToUtf16(bytes);
    }
    return {};
}

std::string Quoted(std::u16string_view text) {
    std::string out = "\"";
    std::size_t plain = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const bool control = i < text.size() && (text[i] < 0x20 || text[i] == 0x7F);
        if (i < text.size() && !control) continue;
        out += platform::Utf16ToUtf8(text.substr(plain, i - plain));
        plain = i + 1;
        if (i == text.size()) break;
        if (text[i] == u'\r') {
            out += "\\r";
        } else if (text[i] == u'\t') {
            out += "\\t";
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(text[i]));
            out += escaped;
        }
    }
    return out + "\"";
}

TextLines SplitLines(std::u16string_view units) {
    TextLines lines;
    lines.m_size = units.size();
    std::size_t begin = 0;
    for (;;) {
        const std::size_t lf = units.find(u'\n', begin);
        if (lf == std::u16string_view::npos) {
            // A text that ends with its line feed has no further line.
            if (begin < units.size() || lines.size() == 0) {
                lines.m_begins.push_back(static_cast<std::uint32_t>(begin));
                lines.m_crLf.push_back(false);
                lines.m_lastEnded = false;
            }
            return lines;
        }
        lines.m_begins.push_back(static_cast<std::uint32_t>(begin));
        lines.m_crLf.push_back(lf > begin && units[lf - 1] == u'\r');
        lines.m_lastEnded = true;
        begin = lf + 1;
    }
}

TextLine TextLines::operator[](std::size_t i) const {
    const bool last = i + 1 == m_begins.size();
    const std::size_t next = last ? m_size : m_begins[i + 1];
    if (last && !m_lastEnded) return {m_begins[i], m_size, TextLine::Ending::None};
    if (m_crLf[i]) return {m_begins[i], next - 2, TextLine::Ending::CrLf};
    return {m_begins[i], next - 1, TextLine::Ending::Lf};
}
