// The settings reader's matching rules on a text in memory.
//
// Every scan reads the text four units a step in 64-bit words and stays in that loop whatever it
// meets: what it looks for is tested for the four lanes of a word at once, from the word and from
// words that overlap it, and only the lanes that pass are compared unit by unit. So no content
// (brackets inside lines, headers that almost match, a body full of a key without "=") makes a
// scan leave the word loop and start again.
//
// Zeros(x) flags the zero lanes of a word x by their top bits with (x - 1s) & ~x: every zero
// lane is flagged, and a lane that is not zero is flagged only when it holds 1 and a zero lane
// lies below it in the same word. So the lowest flag is always a true one, no true lane is ever
// missed, and any other flag is checked unit by unit before it counts. A lane of w ^ (u in every
// lane) is zero where w holds u, and a lane of (w ^ a) | (v ^ b) is zero exactly where w holds a
// and v holds b: one test of zero lanes covers several units at once.
#include "settings/ini_rules.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ini_rules {

// The text's units are the file's UTF-16LE bytes as they lie, and a word's first unit is its
// lowest lane.
static_assert(std::endian::native == std::endian::little,
              "the settings reader reads little-endian units in place");

namespace {

constexpr std::uint64_t kOnes = 0x0001000100010001;
constexpr std::uint64_t kTops = 0x8000800080008000;

std::uint64_t Word(const char16_t* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// The zero lanes of x in the top bits of the lanes, and other bits besides.
std::uint64_t Unmasked(std::uint64_t x) { return (x - kOnes) & ~x; }

// The zero lanes of x, as top bits (see above: the lowest flag is a true one).
std::uint64_t Zeros(std::uint64_t x) { return Unmasked(x) & kTops; }

// The lanes of w equal to `unit`.
std::uint64_t Lanes(std::uint64_t w, char16_t unit) { return Zeros(w ^ (kOnes * unit)); }

// The flags of the lanes below the lowest flag of `zeros`, which is not 0.
std::uint64_t Below(std::uint64_t zeros) { return (zeros & (0 - zeros)) - 1; }

// How many words a scan from p may test when testing a word reads `reach` units from p on: the
// scan goes four units a step while that stays before the limit.
std::size_t WordsFrom(const Text& text, const char16_t* p, std::size_t reach) {
    const auto room = static_cast<std::size_t>(text.limit - p);
    return room >= reach ? (room - reach) / 4 + 1 : 0;
}

const char16_t* LaneOf(const char16_t* p, std::uint64_t flags) {
    return p + (std::countr_zero(flags) >> 4);
}

bool StartsALine(const Text& text, const char16_t* at) {
    return *at == u'[' && (at == text.units || at[-1] == u'\n');
}

// At the unit after a header's closing bracket; the text ends in a zero unit, so a unit after a
// non-zero one can always be read.
bool HeaderEndsRight(const char16_t* after, HeaderRule rule) {
    if (after[0] == 0) return true;
    if (rule == HeaderRule::CarriageReturnOrEnd) return after[0] == u'\r';
    if (after[0] == u'\n') return true;
    return after[0] == u'\r' && after[1] == u'\n';
}

}  // namespace

const char16_t* FindUnitOrEnd(const char16_t* p, const char16_t* limit, char16_t unit) {
    for (; limit - p >= 4; p += 4) {
        const std::uint64_t w = Word(p);
        if ((Lanes(w, unit) | Lanes(w, 0)) != 0) break;
    }
    while (*p != unit && *p != 0) ++p;
    return p;
}

const char16_t* HeaderBody(const char16_t* bracket, std::u16string_view section, HeaderRule rule) {
    const char16_t* p = bracket + 1;
    for (const char16_t u : section) {
        if (*p != u) return nullptr;
        ++p;
    }
    if (*p != u']' || !HeaderEndsRight(p + 1, rule)) return nullptr;
    return p + 1;
}

const char16_t* FindLineStartBracket(const Text& text, const char16_t* from) {
    const char16_t* p = from;
    if (p == text.units) {
        if (*p == 0 || *p == u'[') return p;
        ++p;
    }
    // From here on every unit has one before it in the text.
    const std::uint64_t bracket = kOnes * u'[';
    const std::uint64_t lineFeed = kOnes * u'\n';
    for (std::size_t words = WordsFrom(text, p, 4); words > 0; --words, p += 4) {
        const std::uint64_t w = Word(p);
        if (((Unmasked(w ^ bracket) | Unmasked(w)) & kTops) == 0) continue;
        const std::uint64_t starts = Zeros((w ^ bracket) | (Word(p - 1) ^ lineFeed));
        const std::uint64_t zeros = Zeros(w);
        // The lowest flag of each is a true one, so the lowest of both is the answer.
        if ((starts | zeros) != 0) return LaneOf(p, starts | zeros);
    }
    // Fewer than four units before the limit: the zero unit is among them.
    while (*p != 0 && !StartsALine(text, p)) ++p;
    return p;
}

// A header of the section is a line-start bracket with the name's first unit after it and the
// closing bracket section.size() + 1 units on. The bracket, the line feed before it and the
// name's first unit are tested for the four lanes at once: a lane of (w ^ "[") | (the word at
// p - 1 ^ line feed) | (the word at p + 1 ^ first unit) is zero exactly when all three match.
// The closing bracket is tested the same way for a word that passes, and only lanes that pass
// both are compared whole.
const char16_t* FindSectionBody(const Text& text, std::u16string_view section, HeaderRule rule) {
    const std::size_t length = section.size();
    if (*text.units == 0) return nullptr;
    if (*text.units == u'[') {
        if (const char16_t* body = HeaderBody(text.units, section, rule)) return body;
    }
    const std::uint64_t bracket = kOnes * u'[';
    const std::uint64_t lineFeed = kOnes * u'\n';
    const std::uint64_t first = kOnes * section[0];
    const std::uint64_t close = kOnes * u']';
    // The text's first unit is done; every later one has a unit before it in the text.
    const char16_t* p = text.units + 1;
    // A word's test reads up to the word at p + length + 1.
    for (std::size_t words = WordsFrom(text, p, length + 5); words > 0; --words, p += 4) {
        const std::uint64_t w = Word(p);
        const std::uint64_t x = (w ^ bracket) | (Word(p - 1) ^ lineFeed) | (Word(p + 1) ^ first);
        if (((Unmasked(x) | Unmasked(w)) & kTops) == 0) continue;
        const std::uint64_t headers = Zeros(x | (Word(p + length + 1) ^ close));
        const std::uint64_t zeros = Zeros(w);
        if ((headers | zeros) == 0) continue;
        std::uint64_t hits = headers;
        if (zeros != 0) hits &= Below(zeros);
        for (; hits != 0; hits &= hits - 1) {
            const char16_t* at = LaneOf(p, hits);
            if (!StartsALine(text, at)) continue;
            if (const char16_t* body = HeaderBody(at, section, rule)) return body;
        }
        if (zeros != 0) return nullptr;
    }
    for (; *p != 0; ++p) {
        if (!StartsALine(text, p)) continue;
        if (const char16_t* body = HeaderBody(p, section, rule)) return body;
    }
    return nullptr;
}

Value ValueAt(const Text& text, const char16_t* equals) {
    const char16_t* start = equals + 1;
    const char16_t* end = FindUnitOrEnd(start, text.limit, u'\n');
    // The last line keeps a lone carriage return in the value.
    if (*end == u'\n' && end > start && end[-1] == u'\r') --end;
    return {start, end};
}

// One scan of the body looks for its end and for the entry at once. An entry ends at an "=" with
// the key's last unit before it and its first unit `length` units before it, the body at a
// line-start bracket: both are tested for the four lanes at once as the header scan does, and
// only what passes is compared whole.
bool FindEntry(const Text& text, const char16_t* body, std::u16string_view key, Value* value) {
    const std::size_t length = key.size();
    auto endsAnEntry = [&](const char16_t* equals) {
        if (*equals != u'=' || static_cast<std::size_t>(equals - body) < length) return false;
        const char16_t* start = equals - length;
        for (std::size_t i = length; i-- > 0;) {
            if (start[i] != key[i]) return false;
        }
        return true;
    };
    auto found = [&](const char16_t* equals) {
        *value = ValueAt(text, equals);
        return true;
    };
    // At the body's end: an occurrence that begins before it may still have its "=" up to
    // length - 1 units past it (a key that holds the line feed and the bracket).
    auto acrossTheEnd = [&](const char16_t* end) {
        for (const char16_t* e = end; e - end < static_cast<std::ptrdiff_t>(length) && *e != 0; ++e) {
            if (endsAnEntry(e)) return found(e);
        }
        return false;
    };

    // Until the word at p - length lies in the text, unit by unit. The body begins after a
    // header, so every unit from it on has one before it in the text.
    const char16_t* p = body;
    for (; static_cast<std::size_t>(p - text.units) < length; ++p) {
        if (*p == 0) return false;
        if (StartsALine(text, p)) return acrossTheEnd(p);
        if (endsAnEntry(p)) return found(p);
    }
    const std::uint64_t bracket = kOnes * u'[';
    const std::uint64_t lineFeed = kOnes * u'\n';
    const std::uint64_t equalsSign = kOnes * u'=';
    const std::uint64_t first = kOnes * key[0];
    const std::uint64_t last = kOnes * key[length - 1];
    for (std::size_t words = WordsFrom(text, p, 4); words > 0; --words, p += 4) {
        const std::uint64_t w = Word(p);
        const std::uint64_t before = Word(p - 1);
        const std::uint64_t x = (w ^ bracket) | (before ^ lineFeed);
        const std::uint64_t y = (w ^ equalsSign) | (before ^ last) | (Word(p - length) ^ first);
        if (((Unmasked(x) | Unmasked(y) | Unmasked(w)) & kTops) == 0) continue;
        const std::uint64_t ends = Zeros(x) | Zeros(w);
        std::uint64_t hits = Zeros(y);
        // Entries that end before the body's end or the text's, then those across the body's.
        if (ends != 0) hits &= Below(ends);
        for (; hits != 0; hits &= hits - 1) {
            const char16_t* at = LaneOf(p, hits);
            if (endsAnEntry(at)) return found(at);
        }
        if (ends == 0) continue;
        const char16_t* end = LaneOf(p, ends);
        return *end != 0 && acrossTheEnd(end);
    }
    for (; *p != 0; ++p) {
        if (StartsALine(text, p)) return acrossTheEnd(p);
        if (endsAnEntry(p)) return found(p);
    }
    return false;
}

}  // namespace ini_rules
