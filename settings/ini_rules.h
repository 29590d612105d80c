// The settings reader's matching rules on a text in memory: where a section's header and body
// are, and where an entry's value is. A text is a settings file's units after the byte-order
// mark, ended by a zero unit. The file operations (settings/ini_reader.h) answer through these,
// each rule one plain loop over the units; nothing here touches a file, the seam or the heap.
#pragma once

#include <string_view>

namespace ini_rules {

enum class HeaderRule {
    CarriageReturnOrEnd,  // IniSectionExists: a carriage return or the end after "]"
    LineEnd,              // IniReadString: the end, a line feed, or CR LF after "]"
};

// A value: the units from `begin` up to `end`, inside the text.
struct Value {
    const char16_t* begin;
    const char16_t* end;
};

// Whether the unit at `at`, in the text that begins at `text`, is an opening bracket that begins
// the text or follows a line feed: where a header may stand and where a body ends.
inline bool StartsALine(const char16_t* text, const char16_t* at) {
    return *at == u'[' && (at == text || at[-1] == u'\n');
}

// At an opening bracket: the unit just after the closing bracket when the section's header
// stands there by the rule, else null. The section holds no zero unit, so the comparison stops
// at the text's end.
const char16_t* HeaderBody(const char16_t* bracket, std::u16string_view section, HeaderRule rule);

// The unit just after the first header of the section by the rule, or null when there is none.
// The section is not empty and holds no zero unit.
const char16_t* FindSectionBody(const char16_t* text, std::u16string_view section, HeaderRule rule);

// The end of the body that begins at `body`, just after a header's closing bracket: the first
// opening bracket that follows a line feed, or the text's zero unit.
const char16_t* FindBodyEnd(const char16_t* body);

// The value of the entry whose "=" stands at `equals`: up to the line feed or the end, less one
// carriage return before a line feed.
Value ValueAt(const char16_t* equals);

// In the body that begins at `body`, the first occurrence of the key directly followed by "="
// that begins before the body's end (its "=" may lie past it), wherever it stands: true and its
// value, else false. The key is not empty and holds no zero unit.
bool FindEntry(const char16_t* body, std::u16string_view key, Value* value);

}  // namespace ini_rules
