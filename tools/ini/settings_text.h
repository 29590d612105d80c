// A settings file's bytes as pelmora-ini sees them: which form they are in and, for the
// launcher's own form (UTF-16LE after the byte-order mark FF FE), its units cut into lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

enum class FileForm {
    Utf16LeWithMark,  // FF FE: the only form the launcher reads
    Empty,            // no byte at all
    OneByte,
    Utf16BeWithMark,  // FE FF
    Utf8WithMark,     // EF BB BF
    Utf16LeNoMark,    // UTF-16LE text whose mark is missing
    OtherBytes,       // UTF-8 without a mark, or an 8-bit code page
};

FileForm FormOf(std::string_view bytes);
// "UTF-16 big-endian (byte-order mark FE FF)" and the like.
std::string DescribeForm(FileForm form);

// The 16-bit units after the mark FF FE; an odd last byte is a unit with a zero high byte, as
// the launcher reads it. Zero units are kept: they are part of the file.
std::u16string UnitsAfterMark(std::string_view bytes);
// The file's text however it is encoded, for a plain reading of a file the launcher rejects.
std::u16string DecodeAnyForm(std::string_view bytes, FileForm form);

struct TextLine {
    enum class Ending { CrLf, Lf, None };
    std::size_t begin;  // first unit of the line
    std::size_t end;    // one past its content: the CR of a CR LF, the LF, or the end of the text
    Ending ending;
};

// The lines of a text, each kept as its first unit and whether a carriage return ends it: about
// four bytes a line, so that a file of short lines is held in a small multiple of its own size
// (a settings file is below 2 GiB, so a line's start fits in 32 bits).
class TextLines {
public:
    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = TextLine;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = TextLine;
        Iterator() = default;
        Iterator(const TextLines* lines, std::size_t i) : m_lines(lines), m_i(i) {}
        TextLine operator*() const { return (*m_lines)[m_i]; }
        Iterator& operator++() { ++m_i; return *this; }
        Iterator operator++(int) { Iterator before = *this; ++m_i; return before; }
        bool operator==(const Iterator& other) const { return m_i == other.m_i; }

    private:
        const TextLines* m_lines = nullptr;
        std::size_t m_i = 0;
    };

    std::size_t size() const { return m_begins.size(); }
    TextLine operator[](std::size_t i) const;
    TextLine back() const { return (*this)[size() - 1]; }
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, size()}; }

private:
    friend TextLines SplitLines(std::u16string_view units);
    std::vector<std::uint32_t> m_begins;
    std::vector<bool> m_crLf;  // the line ends in CR LF
    std::size_t m_size = 0;    // the text's units
    bool m_lastEnded = false;  // the last line has a line feed
};

// Lines end at a line feed, as the launcher's reader sees them; one carriage return before the
// line feed belongs to the line end. Line n of the file is element n - 1; a text has one line
// at least.
TextLines SplitLines(std::u16string_view units);

// The text in double quotes as UTF-8 for a message, control characters written as \r, \t or
// \uXXXX so that a value's invisible parts show.
std::string Quoted(std::u16string_view text);

// The line's text without its line end.
inline std::u16string_view LineText(std::u16string_view units, const TextLine& line) {
    return units.substr(line.begin, line.end - line.begin);
}
