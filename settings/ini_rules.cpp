// The settings reader's matching rules on a text in memory.
#include "settings/ini_rules.h"

#include <cstddef>

namespace ini_rules {
namespace {

// Whether the units from `at` on begin with `name`; the text's zero unit ends the comparison,
// since a name holds none.
bool BeginsWith(const char16_t* at, std::u16string_view name) {
    for (const char16_t unit : name) {
        if (*at != unit) return false;
        ++at;
    }
    return true;
}

// Whether the units just before `at` are `key`; the caller makes sure that they are the text's.
bool EndsBefore(const char16_t* at, std::u16string_view key) {
    for (std::size_t i = 1; i <= key.size(); ++i) {
        if (at[-static_cast<std::ptrdiff_t>(i)] != key[key.size() - i]) return false;
    }
    return true;
}

}  // namespace

const char16_t* HeaderBody(const char16_t* bracket, std::u16string_view section, HeaderRule rule) {
    if (!BeginsWith(bracket + 1, section)) return nullptr;
    const char16_t* close = bracket + 1 + section.size();
    if (*close != u']') return nullptr;
    // The text ends in a zero unit, so the unit after one that is not zero can be read.
    const char16_t* after = close + 1;
    bool ends = after[0] == 0;
    if (rule == HeaderRule::CarriageReturnOrEnd) {
        ends = ends || after[0] == u'\r';
    } else {
        ends = ends || after[0] == u'\n' || (after[0] == u'\r' && after[1] == u'\n');
    }
    return ends ? after : nullptr;
}

// A header's bracket begins the text or a line: each line's first units are tried in turn, so
// what a line holds past them costs no more than looking for its end.
const char16_t* FindSectionBody(const char16_t* text, std::u16string_view section, HeaderRule rule) {
    for (const char16_t* line = text;; ++line) {
        if (line[0] == u'[' && line[1] == section[0]) {
            if (const char16_t* body = HeaderBody(line, section, rule)) return body;
        }
        while (*line != 0 && *line != u'\n') ++line;
        if (*line == 0) return nullptr;
    }
}

const char16_t* FindBodyEnd(const char16_t* body) {
    const char16_t* p = body;
    while (*p != 0 && !(*p == u'\n' && p[1] == u'[')) ++p;
    return *p == 0 ? p : p + 1;
}

Value ValueAt(const char16_t* equals) {
    const char16_t* begin = equals + 1;
    const char16_t* end = begin;
    while (*end != 0 && *end != u'\n') ++end;
    // The last line keeps a lone carriage return in the value.
    if (*end == u'\n' && end > begin && end[-1] == u'\r') --end;
    return {begin, end};
}

// The key's occurrences directly followed by "=" are found by their "=", in the same order as
// by their start since all have the key's length: only an "=" is compared, backwards, with the
// key, so what the body holds costs no more than looking at each unit once. An occurrence
// begins `length` units before its "=" and must begin inside the body.
bool FindEntry(const char16_t* body, std::u16string_view key, Value* value) {
    const char16_t* end = FindBodyEnd(body);
    const std::size_t length = key.size();
    for (const char16_t* equals = body; *equals != 0; ++equals) {
        if (equals >= end && static_cast<std::size_t>(equals - end) >= length) return false;
        if (*equals == u'=' && static_cast<std::size_t>(equals - body) >= length &&
            EndsBefore(equals, key)) {
            *value = ValueAt(equals);
            return true;
        }
    }
    return false;
}

}  // namespace ini_rules
