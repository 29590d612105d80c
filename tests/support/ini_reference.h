// The settings reader's rules written out plainly, index by index, with no concern for speed:
// what the reader must answer for a file's bytes. The differential test and the fuzzer compare
// the reader (settings/ini_reader.h) and pelmora-ini's in-memory view (tools/ini/ini_text.h)
// with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ini_reference {

// The text of a settings file: the units after the mark FF FE (an odd last byte a unit with a
// zero high byte) up to the first zero unit; nothing for fewer than 2 bytes or another start.
inline std::optional<std::u16string> TextOf(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xFE) return std::nullopt;
    std::u16string text;
    for (std::size_t i = 2; i < bytes.size(); i += 2) {
        const unsigned high = i + 1 < bytes.size() ? bytes[i + 1] : 0;
        const auto unit = static_cast<char16_t>(bytes[i] | (high << 8));
        if (unit == 0) break;
        text.push_back(unit);
    }
    return text;
}

// A name as the reader takes a C string: up to its first zero unit.
inline std::u16string Cut(std::u16string_view name) {
    return std::u16string(name.substr(0, name.find(u'\0')));
}

enum class After { CarriageReturnOrEnd, LineEnd };

// Where the body of the first header of the section begins, or nothing. A header is "[" name
// "]" where "[" is the text's first unit or follows a line feed; after "]" comes the end, or
// what the rule allows.
inline std::optional<std::size_t> BodyOf(const std::u16string& text, const std::u16string& name,
                                         After rule) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'[' || (i > 0 && text[i - 1] != u'\n')) continue;
        if (text.compare(i + 1, name.size(), name) != 0) continue;
        const std::size_t close = i + 1 + name.size();
        if (close >= text.size() || text[close] != u']') continue;
        const std::size_t after = close + 1;
        bool ends = after == text.size();
        if (rule == After::CarriageReturnOrEnd) {
            ends = ends || text[after] == u'\r';
        } else {
            ends = ends || text[after] == u'\n' ||
                   (text[after] == u'\r' && after + 1 < text.size() && text[after + 1] == u'\n');
        }
        if (ends) return after;
    }
    return std::nullopt;
}

inline bool SectionExists(const std::vector<std::uint8_t>& bytes, std::u16string_view section) {
    const std::optional<std::u16string> text = TextOf(bytes);
    const std::u16string name = Cut(section);
    return text && !name.empty() && BodyOf(*text, name, After::CarriageReturnOrEnd);
}

// The value of the first "key=" that begins in the body, which runs to the next "[" after a line
// feed or to the end; the value runs to the line feed, less one carriage return before it.
inline std::optional<std::u16string> ReadString(const std::vector<std::uint8_t>& bytes,
                                                std::u16string_view section,
                                                std::u16string_view key) {
    const std::optional<std::u16string> text = TextOf(bytes);
    const std::u16string name = Cut(section);
    const std::u16string entry = Cut(key) + u"=";
    if (!text || name.empty() || entry.size() == 1) return std::nullopt;
    const std::optional<std::size_t> body = BodyOf(*text, name, After::LineEnd);
    if (!body) return std::nullopt;
    std::size_t bodyEnd = *body;
    while (bodyEnd < text->size() && !((*text)[bodyEnd] == u'[' && (*text)[bodyEnd - 1] == u'\n')) {
        ++bodyEnd;
    }
    for (std::size_t start = *body; start < bodyEnd; ++start) {
        if (text->compare(start, entry.size(), entry) != 0) continue;
        std::size_t begin = start + entry.size();
        std::size_t end = begin;
        while (end < text->size() && (*text)[end] != u'\n') ++end;
        std::size_t length = end - begin;
        if (end < text->size() && length > 0 && (*text)[end - 1] == u'\r') --length;
        return text->substr(begin, length);
    }
    return std::nullopt;
}

}  // namespace ini_reference
