// The trace's JSON, read by nlohmann's JSON parser, event by event (its SAX interface), into the
// trace's vocabulary: an object whose first member is "op", with strings, integers, true, false,
// null and arrays of integers as values.
#include "tools/trace/trace_reader.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <limits>

#include "platform/text.h"

namespace pelmora_trace {

namespace {

using platform::TraceValue;

// Far deeper than calls ever nest (each level is a message handled inside a call); a larger
// depth is no nesting but a broken line.
constexpr std::int64_t kMaxDepth = 10000;

// The writer keeps an unpaired surrogate as its \u escape, which no JSON parser of UTF-8 takes.
// Before the parse each one becomes two escapes, U+F8FF and U+E000 plus the surrogate's place in
// its range, and a U+F8FF of the text itself becomes two U+F8FF; after the parse the text is
// turned back. Both are private characters, so the parser sees valid text and nothing else
// changes.
constexpr char16_t kMark = 0xF8FF;
constexpr char16_t kSurrogateBase = 0xE000;

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The unit of a \u escape at `at` (on the backslash), or nothing.
std::optional<unsigned> EscapedUnit(std::string_view line, std::size_t at) {
    if (at + 6 > line.size() || line[at] != '\\' || line[at + 1] != 'u') return std::nullopt;
    unsigned unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const int digit = Hex(line[i]);
        if (digit < 0) return std::nullopt;
        unit = unit * 16 + static_cast<unsigned>(digit);
    }
    return unit;
}

// The line as the parser reads it, and where each of its bytes came from in the line.
class MarkedLine {
public:
    explicit MarkedLine(std::string_view line) {
        for (std::size_t at = 0; at < line.size();) {
            const std::optional<unsigned> unit = EscapedUnit(line, at);
            if (unit && platform::IsHighSurrogate(*unit) && EscapedUnit(line, at + 6) &&
                platform::IsLowSurrogate(*EscapedUnit(line, at + 6))) {
                Copy(line, at, 12);  // a pair, which the parser joins
                at += 12;
            } else if (unit && platform::IsSurrogate(*unit)) {
                Put(at, kMark);
                Put(at, static_cast<char16_t>(kSurrogateBase + (*unit - 0xD800)));
                at += 6;
            } else if (unit && *unit == kMark) {
                Put(at, kMark);
                Put(at, kMark);
                at += 6;
            } else if (line.substr(at, 3) == "\xEF\xA3\xBF") {  // U+F8FF as UTF-8
                Put(at, kMark);
                Put(at, kMark);
                at += 3;
            } else if (line[at] == '\\') {
                Copy(line, at, unit ? 6 : 2);  // any other escape, whole
                at += unit ? 6 : 2;
            } else {
                Copy(line, at, 1);
                at += 1;
            }
        }
        m_from.push_back(line.size());  // the end of the line
    }

    const std::string& Text() const { return m_text; }
    // The column (from 1) in the line of the byte at `at` (from 0) in the text, or of the end.
    std::size_t Column(std::size_t at) const { return m_from[std::min(at, m_text.size())] + 1; }

private:
    void Copy(std::string_view line, std::size_t at, std::size_t count) {
        count = std::min(count, line.size() - at);
        m_text.append(line.substr(at, count));
        for (std::size_t i = 0; i < count; ++i) m_from.push_back(at + i);
    }
    void Put(std::size_t at, char16_t unit) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(unit));
        m_text += escape;
        m_from.insert(m_from.end(), 6, at);
    }

    std::string m_text;
    std::vector<std::size_t> m_from;
};

// The parser's text in UTF-16, the marks of MarkedLine turned back into what they stand for.
std::u16string Unmarked(const std::string& utf8) {
    const std::u16string marked = platform::Utf8ToUtf16(utf8);
    std::u16string text;
    for (std::size_t i = 0; i < marked.size(); ++i) {
        if (marked[i] == kMark && i + 1 < marked.size()) {
            ++i;
            text.push_back(marked[i] == kMark
                               ? kMark
                               : static_cast<char16_t>(0xD800 + (marked[i] - kSurrogateBase)));
        } else {
            text.push_back(marked[i]);
        }
    }
    return text;
}

// The parser's events, checked against the trace's vocabulary. The parser says where its own
// errors are; where a token of the vocabulary's errors begins is found from the text, which the
// parser has read as valid JSON up to the event: after the previous token, white space and at
// most one ':' or ','.
class EventReader : public nlohmann::json_sax<nlohmann::json> {
public:
    EventReader(const MarkedLine& line, Entry* entry) : m_line(line), m_text(line.Text()),
                                                        m_entry(entry) {}

    bool null() override { return Value(TraceValue(nullptr), Literal(4)); }
    bool boolean(bool value) override { return Value(TraceValue(value), Literal(value ? 4 : 5)); }
    bool number_integer(number_integer_t value) override {
        return Number(static_cast<long long>(value));
    }
    bool number_unsigned(number_unsigned_t value) override {
        if (value > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
            return Fail("a number out of range", Start());
        }
        return Number(static_cast<long long>(value));
    }
    bool number_float(number_float_t, const string_t& raw) override {
        // A float of the parser's is an integer too long for it, or a fraction or an exponent.
        const bool integer = raw.find_first_of(".eE") == string_t::npos;
        return Fail(integer ? "a number out of range" : "only integers are in the trace's vocabulary",
                    Start());
    }
    bool string(string_t& value) override {
        const std::size_t start = Start();
        m_end = StringEnd(start);
        if (m_inArray) return Fail("an array holds only integers", start);
        return Member(TraceValue(Unmarked(value)), start);
    }
    bool binary(binary_t&) override { return Fail("binary data", Start()); }

    bool start_object(std::size_t) override {
        const std::size_t start = Start();
        m_end = start + 1;
        if (m_objects++ == 0) return true;
        return Fail("an object as a value is not in the trace's vocabulary", start);
    }
    bool key(string_t& name) override {
        const std::size_t start = Start();
        m_end = StringEnd(start);
        m_keyAt = start;
        m_key = platform::Utf16ToUtf8(Unmarked(name));
        if (m_members == 0 && m_key != "op") {
            return Fail("the first member is not \"op\"", start);
        }
        return true;
    }
    bool end_object() override {
        const std::size_t start = Start();
        m_end = start + 1;
        if (m_members == 0) return Fail("expected \"op\"", start);
        // The depth the writer puts last on a nested call.
        auto& fields = m_entry->event.fields;
        if (!fields.empty() && fields.back().name == "depth" &&
            fields.back().value.kind == TraceValue::Kind::Int && fields.back().value.number >= 1) {
            if (fields.back().value.number > kMaxDepth) {
                return Fail("a depth above " + std::to_string(kMaxDepth), m_keyAt);
            }
            m_entry->depth = static_cast<unsigned>(fields.back().value.number);
            fields.pop_back();
        }
        return true;
    }
    bool start_array(std::size_t) override {
        const std::size_t start = Start();
        m_end = start + 1;
        if (m_objects == 0) return Fail("expected '{'", start);
        if (m_inArray) return Fail("an array holds only integers", start);
        m_inArray = true;
        m_array.clear();
        m_arrayAt = start;
        return true;
    }
    bool end_array() override {
        m_end = Start() + 1;
        m_inArray = false;
        return Member(TraceValue(std::move(m_array)), m_arrayAt);
    }

    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& error) override {
        // "[json.exception.parse_error.101] parse error at line 1, column 3: syntax error while
        // parsing value - invalid literal; last read: 'tru}'; expected ...": the reason alone,
        // without the text read, which is the parser's marked text and may be no UTF-8, and
        // with a column of the line as it was.
        std::string what = error.what();
        const std::size_t reason = what.find(" - ");
        if (reason != std::string::npos) what.erase(0, reason + 3);
        const std::size_t read = what.find("; last read: '");
        if (read != std::string::npos) {
            const std::size_t expected = what.rfind("'; expected ");
            what.erase(read, expected == std::string::npos || expected < read
                                 ? std::string::npos
                                 : expected + 1 - read);
        }
        // A token out of place is said where it begins; an error inside one where the parser
        // found it.
        return Fail(what, what.starts_with("unexpected ") ? Start()
                                                          : (position == 0 ? 0 : position - 1));
    }

    const std::string& Error() const { return m_error; }

private:
    bool Fail(const std::string& what, std::size_t at) {
        m_error = what + " at column " + std::to_string(m_line.Column(at));
        return false;
    }

    // Where the token of this event begins: after the previous one, white space and at most one
    // separator.
    std::size_t Start() const {
        std::size_t at = m_end;
        const auto space = [&] {
            while (at < m_text.size() &&
                   (m_text[at] == ' ' || m_text[at] == '\t' || m_text[at] == '\r' ||
                    m_text[at] == '\n')) {
                ++at;
            }
        };
        space();
        if (at < m_text.size() && (m_text[at] == ':' || m_text[at] == ',')) {
            ++at;
            space();
        }
        return at;
    }
    // One past the closing quote of the string that begins at `start`.
    std::size_t StringEnd(std::size_t start) const {
        std::size_t at = start + 1;
        while (at < m_text.size() && m_text[at] != '"') at += m_text[at] == '\\' ? 2 : 1;
        return at + 1;
    }
    std::size_t Literal(std::size_t length) {
        const std::size_t start = Start();
        m_end = start + length;
        return start;
    }

    bool Number(long long value) {
        // An integer as the parser took it: a minus, then 0 alone or digits.
        const std::size_t start = Start();
        m_end = start + (m_text[start] == '-' ? 1 : 0);
        if (m_end < m_text.size() && m_text[m_end] == '0') {
            ++m_end;
        } else {
            while (m_end < m_text.size() && m_text[m_end] >= '0' && m_text[m_end] <= '9') ++m_end;
        }
        if (m_inArray) {
            m_array.push_back(value);
            return true;
        }
        return Member(TraceValue(value), start);
    }
    bool Value(TraceValue value, std::size_t start) {
        if (m_inArray) return Fail("an array holds only integers", start);
        return Member(std::move(value), start);
    }
    bool Member(TraceValue value, std::size_t start) {
        if (m_objects == 0) return Fail("expected '{'", start);
        if (m_members++ == 0) {
            if (value.kind != TraceValue::Kind::Text) return Fail("\"op\" is not a string", start);
            m_entry->event.op = platform::Utf16ToUtf8(value.text);
            return true;
        }
        m_entry->event.fields.push_back({m_key, std::move(value)});
        return true;
    }

    const MarkedLine& m_line;
    const std::string& m_text;
    Entry* m_entry;
    std::string m_error;
    std::size_t m_end = 0;      // one past the last token the events have reached
    unsigned m_objects = 0;     // objects begun
    std::size_t m_members = 0;  // members of the object read
    std::string m_key;
    std::size_t m_keyAt = 0;  // where the last member's name begins
    bool m_inArray = false;
    std::vector<std::int64_t> m_array;
    std::size_t m_arrayAt = 0;
};

}  // namespace

std::optional<Entry> ParseLine(std::string_view line, std::string* error) {
    const MarkedLine marked(line);
    Entry entry;
    entry.ok = true;
    EventReader reader(marked, &entry);
    if (!nlohmann::json::sax_parse(marked.Text(), &reader)) {
        *error = reader.Error();
        return std::nullopt;
    }
    return entry;
}

Trace ReadTrace(std::string_view text, std::string name) {
    Trace trace;
    trace.name = std::move(name);
    std::size_t number = 0;
    std::size_t from = 0;
    while (from < text.size()) {
        ++number;
        const std::size_t end = text.find('\n', from);
        const bool complete = end != std::string_view::npos;
        std::string_view line = text.substr(from, complete ? end - from : text.size() - from);
        from = complete ? end + 1 : text.size();
        if (complete && !line.empty() && line.back() == '\r') line.remove_suffix(1);

        std::string error;
        std::optional<Entry> entry = line.empty() ? std::nullopt : ParseLine(line, &error);
        if (line.empty()) error = "an empty line";
        if (entry) {
            entry->line = number;
            trace.entries.push_back(std::move(*entry));
            continue;
        }
        Entry bad;
        bad.line = number;
        bad.error = error;
        bad.text = std::string(line);
        if (complete) {
            trace.entries.push_back(std::move(bad));
        } else {
            trace.cutOff = std::move(bad);
        }
    }
    return trace;
}

bool ReadTraceFile(const std::string& path, Trace* trace, std::string* error) {
    std::string text;
    if (path == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        if (std::cin.bad()) {
            *error = "standard input cannot be read";
            return false;
        }
    } else {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) {
            *error = path + ": " + std::strerror(errno);
            return false;
        }
        char buffer[65536];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
        const bool failed = std::ferror(file) != 0;
        const int readError = errno;
        std::fclose(file);
        if (failed) {
            *error = path + ": " + std::strerror(readError);
            return false;
        }
    }
    *trace = ReadTrace(text, path);
    return true;
}

}  // namespace pelmora_trace
