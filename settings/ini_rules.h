// The settings reader's matching rules on a text in memory: where a section's header and body
// are, and where an entry's value is. The file operations (settings/ini_reader.h) and the
// in-memory view (settings/ini_text.h) both answer through these and nothing else. Nothing here
// touches a file, the seam or the heap.
#pragma once

#include <string_view>

namespace ini_rules {

// Units ended by a zero unit that lies before `limit`; everything from `units` up to `limit` may
// be read.
struct Text {
    const char16_t* units;
    const char16_t* limit;
};

enum class HeaderRule {
    CarriageReturnOrEnd,  // IniSectionExists: a carriage return or the end after "]"
    LineEnd,              // IniReadString: the end, a line feed, or CR LF after "]"
};

// A value: the units from `begin` up to `end`, inside the text.
struct Value {
    const char16_t* begin;
    const char16_t* end;
};

// The first unit from p on that is `unit` or zero, which comes before `limit`.
const char16_t* FindUnitOrEnd(const char16_t* p, const char16_t* limit, char16_t unit);

// At an opening bracket: the unit just after the closing bracket when the section's header
// stands there by the rule, else null. The comparison stops at the text's zero unit, since a
// name holds none.
const char16_t* HeaderBody(const char16_t* bracket, std::u16string_view section, HeaderRule rule);

// The first opening bracket at or after `from` that begins the text or follows a line feed, or
// the text's zero unit. `from` lies in the text, at or before its zero unit.
const char16_t* FindLineStartBracket(const Text& text, const char16_t* from);

// The unit just after the first header of the section by the rule (a header's bracket begins the
// text or follows a line feed), or null when there is none. The section is not empty and holds
// no zero unit.
const char16_t* FindSectionBody(const Text& text, std::u16string_view section, HeaderRule rule);

// The end of the body that begins at `body`: the first opening bracket that follows a line feed,
// or the text's zero unit.
inline const char16_t* FindBodyEnd(const Text& text, const char16_t* body) {
    return FindLineStartBracket(text, body);
}

// The value of the entry whose "=" stands at `equals`: up to the line feed or the end, less one
// carriage return before a line feed.
Value ValueAt(const Text& text, const char16_t* equals);

// In the body that begins at `body` (and ends where FindBodyEnd says), the first occurrence of
// the key directly followed by "=" that begins in the body (its "=" may lie past the body's
// end), wherever it stands: true and its value, else false. The key is not empty and holds no
// zero unit.
bool FindEntry(const Text& text, const char16_t* body, std::u16string_view key, Value* value);

}  // namespace ini_rules
