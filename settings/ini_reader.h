// The settings file reader: answers questions about a UTF-16LE settings file named by its full
// path. Every call opens, reads whole, closes and frees; nothing is kept between calls.
//
// The file format, as far as these rules find it:
// - at least 2 bytes, starting with the byte-order mark FF FE; the text is the 16-bit units after
//   it up to the first zero unit or the end of the file (an odd last byte is a unit of its own);
// - a header is "[" name "]" where "[" begins the text or follows a line feed. What may follow
//   "]" differs: IniSectionExists wants a carriage return or the end of the text; IniReadString
//   (and IniReadInt) want the end of the text, a line feed, or a carriage return and line feed;
// - a section's body runs to the next "[" that follows a line feed, or to the end of the text;
// - the first occurrence of the key in the body that is directly followed by "=" is the entry,
//   wherever it stands (the tail of a longer key counts); its value runs to the line feed, less
//   one carriage return before it. Names and keys match unit by unit, case counting.
#pragma once

#include <cstdint>
#include <string>

// The largest file the reader loads: the whole size must fit one read. A larger file is read as
// no settings file at all.
constexpr std::int64_t kIniLargestFile = 0x7FFFFFF0;

// 1 if the file holds a header for the section, else 0. Opens the file for read and write
// access, so a file that cannot be written reports every section absent.
int IniSectionExists(const char16_t* section, const char16_t* path);

// 1 and the value in *value (replacing its content), or 0 and *value untouched. Opens the file
// for read access alone.
int IniReadString(const char16_t* section, const char16_t* key, std::u16string* value,
                  const char16_t* path);

// 1 and the value as a signed decimal number in *value (leading white space and one sign
// allowed, digits up to the first non-digit, no digits giving 0, saturated at the 32-bit
// range); 0 and *value untouched when IniReadString finds no value.
int IniReadInt(const char16_t* section, const char16_t* key, std::int32_t* value,
               const char16_t* path);
