// A settings file's bytes as pelmora-ini sees them: which form they are in and, for the
// launcher's own form (UTF-16LE after the byte-order mark FF FE), its units cut into lines.
#pragma once

#include <cstddef>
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
// Lines end at a line feed, as the launcher's reader sees them; one carriage return before the
// line feed belongs to the line end. Line n of the file is element n - 1.
std::vector<TextLine> SplitLines(std::u16string_view units);

// The text in double quotes as UTF-8 for a message, control characters written as \r, \t or
// \uXXXX so that a value's invisible parts show.
std::string Quoted(std::u16string_view text);

// The line's text without its line end.
inline std::u16string_view LineText(std::u16string_view units, const TextLine& line) {
    return units.substr(line.begin, line.end - line.begin);
}
