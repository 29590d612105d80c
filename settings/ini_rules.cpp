// The settings reader's matching rules on a text in memory.
#include "settings/ini_rules.h"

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

const char16_t* FindSectionBody(const char16_t* text, std::u16string_view section, HeaderRule rule) {
    for (const char16_t* p = text; *p != 0; ++p) {
        if (!StartsALine(text, p)) continue;
        if (const char16_t* body = HeaderBody(p, section, rule)) return body;
    }
    return nullptr;
}

// A body begins after a header's closing bracket, so every unit of it has one before it.
const char16_t* FindBodyEnd(const char16_t* body) {
    const char16_t* p = body;
    while (*p != 0 && !(*p == u'[' && p[-1] == u'\n')) ++p;
    return p;
}

Value ValueAt(const char16_t* equals) {
    const char16_t* begin = equals + 1;
    const char16_t* end = begin;
    while (*end != 0 && *end != u'\n') ++end;
    // The last line keeps a lone carriage return in the value.
    if (*end == u'\n' && end > begin && end[-1] == u'\r') --end;
    return {begin, end};
}

bool FindEntry(const char16_t* body, std::u16string_view key, Value* value) {
    const char16_t* end = FindBodyEnd(body);
    for (const char16_t* p = body; p < end; ++p) {
        // A whole key matched holds no zero unit, so the unit after it is in the text.
        if (BeginsWith(p, key) && p[key.size()] == u'=') {
            *value = ValueAt(p + key.size());
            return true;
        }
    }
    return false;
}

}  // namespace ini_rules
