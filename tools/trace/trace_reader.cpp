// The trace's JSON, read by a small strict parser of exactly what the trace writer
// (platform/trace.cpp) can write, plus the white space JSON allows between tokens.
#include "tools/trace/trace_reader.h"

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

class LineParser {
public:
    explicit LineParser(std::string_view line) : m_line(line) {}

    std::optional<Entry> Parse(std::string* error) {
        Entry entry;
        entry.ok = true;
        if (!Object(&entry)) {
            *error = m_error + " at column " + std::to_string(m_errorAt + 1);
            return std::nullopt;
        }
        return entry;
    }

private:
    bool Fail(const std::string& what) { return Fail(what, m_at); }
    bool Fail(const std::string& what, std::size_t at) {
        m_error = what;
        m_errorAt = at;
        return false;
    }

    void Space() {
        while (m_at < m_line.size() && (m_line[m_at] == ' ' || m_line[m_at] == '\t' ||
                                        m_line[m_at] == '\r' || m_line[m_at] == '\n')) {
            ++m_at;
        }
    }

    bool Take(char c) {
        Space();
        if (m_at < m_line.size() && m_line[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }

    bool Object(Entry* entry) {
        if (!Take('{')) return Fail("expected '{'");
        bool first = true;
        Space();
        if (m_at < m_line.size() && m_line[m_at] == '}') return Fail("expected \"op\"");
        for (;;) {
            Space();
            const std::size_t keyAt = m_at;
            std::u16string key16;
            if (!String(&key16)) return false;
            const std::string key = platform::Utf16ToUtf8(key16);
            if (!Take(':')) return Fail("expected ':'");
            Space();
            const std::size_t valueAt = m_at;
            m_depthAt = keyAt;
            TraceValue value;
            if (!Value(&value)) return false;
            if (first) {
                if (key != "op") return Fail("the first member is not \"op\"", keyAt);
                if (value.kind != TraceValue::Kind::Text) {
                    return Fail("\"op\" is not a string", valueAt);
                }
                entry->event.op = platform::Utf16ToUtf8(value.text);
                first = false;
            } else {
                entry->event.fields.push_back({key, std::move(value)});
            }
            if (Take(',')) continue;
            if (Take('}')) break;
            return Fail("expected ',' or '}'");
        }
        Space();
        if (m_at != m_line.size()) return Fail("text after the object");
        // The depth the writer puts last on a nested call.
        auto& fields = entry->event.fields;
        if (!fields.empty() && fields.back().name == "depth" &&
            fields.back().value.kind == TraceValue::Kind::Int && fields.back().value.number >= 1) {
            if (fields.back().value.number > kMaxDepth) {
                return Fail("a depth above " + std::to_string(kMaxDepth), m_depthAt);
            }
            entry->depth = static_cast<unsigned>(fields.back().value.number);
            fields.pop_back();
        }
        return true;
    }

    bool Value(TraceValue* value) {
        if (m_at >= m_line.size()) return Fail("expected a value");
        const char c = m_line[m_at];
        if (c == '"') {
            std::u16string text;
            if (!String(&text)) return false;
            *value = TraceValue(std::move(text));
            return true;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            std::int64_t n = 0;
            if (!Integer(&n)) return false;
            *value = TraceValue(static_cast<long long>(n));
            return true;
        }
        if (c == '[') return Array(value);
        if (Word("true")) {
            *value = TraceValue(true);
            return true;
        }
        if (Word("false")) {
            *value = TraceValue(false);
            return true;
        }
        if (Word("null")) {
            *value = TraceValue(nullptr);
            return true;
        }
        if (c == '{') return Fail("an object as a value is not in the trace's vocabulary");
        return Fail("expected a value");
    }

    bool Word(std::string_view word) {
        if (m_line.substr(m_at, word.size()) != word) return false;
        m_at += word.size();
        return true;
    }

    bool Array(TraceValue* value) {
        ++m_at;  // '['
        std::vector<std::int64_t> items;
        if (!Take(']')) {
            for (;;) {
                Space();
                if (m_at >= m_line.size() ||
                    (m_line[m_at] != '-' && (m_line[m_at] < '0' || m_line[m_at] > '9'))) {
                    return Fail("an array holds only integers");
                }
                std::int64_t n = 0;
                if (!Integer(&n)) return false;
                items.push_back(n);
                if (Take(',')) continue;
                if (Take(']')) break;
                return Fail("expected ',' or ']'");
            }
        }
        *value = TraceValue(std::move(items));
        return true;
    }

    // An integer as JSON writes one: no leading zeros, no fraction, no exponent.
    bool Integer(std::int64_t* out) {
        const std::size_t start = m_at;
        const bool negative = m_line[m_at] == '-';
        if (negative) ++m_at;
        if (m_at >= m_line.size() || m_line[m_at] < '0' || m_line[m_at] > '9') {
            return Fail("expected a digit");
        }
        if (m_line[m_at] == '0' && m_at + 1 < m_line.size() && m_line[m_at + 1] >= '0' &&
            m_line[m_at + 1] <= '9') {
            return Fail("a number with a leading zero", start);
        }
        // Accumulated as a negative number, which reaches one further than a positive one.
        std::int64_t n = 0;
        constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
        while (m_at < m_line.size() && m_line[m_at] >= '0' && m_line[m_at] <= '9') {
            const int digit = m_line[m_at] - '0';
            if (n < (kMin + digit) / 10) return Fail("a number out of range", start);
            n = n * 10 - digit;
            ++m_at;
        }
        if (m_at < m_line.size() &&
            (m_line[m_at] == '.' || m_line[m_at] == 'e' || m_line[m_at] == 'E')) {
            return Fail("only integers are in the trace's vocabulary", start);
        }
        if (!negative && n == kMin) return Fail("a number out of range", start);
        *out = negative ? n : -n;
        return true;
    }

    static int HexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Four hexadecimal digits after "\u"; m_at is on the first.
    bool Hex4(unsigned* unit) {
        if (m_at + 4 > m_line.size()) return Fail("a \\u escape without four hexadecimal digits");
        unsigned u = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const int d = HexDigit(m_line[m_at + i]);
            if (d < 0) return Fail("a \\u escape without four hexadecimal digits");
            u = u * 16 + static_cast<unsigned>(d);
        }
        m_at += 4;
        *unit = u;
        return true;
    }

    // One UTF-8 sequence, strictly: no overlong forms, no encoded surrogates, nothing above
    // U+10FFFF.
    bool Utf8(std::u16string* out) {
        const std::size_t start = m_at;
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(m_line[i]); };
        const unsigned lead = byte(m_at);
        std::size_t length = 0;
        std::uint32_t cp = 0;
        std::uint32_t least = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, cp = lead & 0x1F, least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, cp = lead & 0x0F, least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, cp = lead & 0x07, least = 0x10000;
        } else {
            return Fail("not UTF-8", start);
        }
        if (m_at + length > m_line.size()) return Fail("not UTF-8", start);
        for (std::size_t i = 1; i < length; ++i) {
            const unsigned b = byte(m_at + i);
            if ((b & 0xC0) != 0x80) return Fail("not UTF-8", start);
            cp = (cp << 6) | (b & 0x3F);
        }
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return Fail("not UTF-8", start);
        }
        m_at += length;
        if (cp >= 0x10000) {
            out->push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out->push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out->push_back(static_cast<char16_t>(cp));
        }
        return true;
    }

    // A JSON string into UTF-16. A \u escape names one unit: a high surrogate followed by a
    // low one is a pair, any other surrogate stays the unpaired unit the writer wrote.
    bool String(std::u16string* out) {
        if (m_at >= m_line.size() || m_line[m_at] != '"') return Fail("expected a string");
        ++m_at;
        for (;;) {
            if (m_at >= m_line.size()) return Fail("a string without its closing quote");
            const unsigned char c = static_cast<unsigned char>(m_line[m_at]);
            if (c == '"') {
                ++m_at;
                return true;
            }
            if (c < 0x20) return Fail("a control character in a string");
            if (c >= 0x80) {
                if (!Utf8(out)) return false;
                continue;
            }
            if (c != '\\') {
                out->push_back(static_cast<char16_t>(c));
                ++m_at;
                continue;
            }
            const std::size_t escapeAt = m_at;
            ++m_at;
            if (m_at >= m_line.size()) return Fail("a string without its closing quote");
            const char e = m_line[m_at++];
            switch (e) {
                case '"':
                    out->push_back(u'"');
                    break;
                case '\\':
                    out->push_back(u'\\');
                    break;
                case '/':
                    out->push_back(u'/');
                    break;
                case 'b':
                    out->push_back(u'\b');
                    break;
                case 'f':
                    out->push_back(u'\f');
                    break;
                case 'n':
                    out->push_back(u'\n');
                    break;
                case 'r':
                    out->push_back(u'\r');
                    break;
                case 't':
                    out->push_back(u'\t');
                    break;
                case 'u': {
                    // Each escape is one UTF-16 unit: two of a pair make its character, as in
                    // the text the writer had.
                    unsigned unit = 0;
                    if (!Hex4(&unit)) return false;
                    out->push_back(static_cast<char16_t>(unit));
                    break;
                }
                default:
                    return Fail("an unknown escape", escapeAt);
            }
        }
    }

    std::string_view m_line;
    std::size_t m_at = 0;
    std::string m_error;
    std::size_t m_errorAt = 0;
    std::size_t m_depthAt = 0;  // where the last member's name begins
};

}  // namespace

std::optional<Entry> ParseLine(std::string_view line, std::string* error) {
    return LineParser(line).Parse(error);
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
