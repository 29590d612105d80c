// Events of the device trace and their JSON form.
#include "platform/trace.h"

#include "platform/text.h"

#include <cstdint>
#include <cstdio>
#include <ostream>

namespace platform {

TraceValue::TraceValue(const char16_t* s) {
    if (s != nullptr) {
        kind = Kind::Text;
        text = s;
    }
}

const TraceValue& Event::Field(const std::string& name) const {
    static const TraceValue none;
    for (const auto& f : fields) {
        if (f.name == name) return f.value;
    }
    return none;
}

namespace {

void PutEscape(std::string& out, unsigned unit) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", unit);
    out += buf;
}

// JSON string of UTF-16 text. Valid pairs and BMP characters become UTF-8; an unpaired
// surrogate is kept as its \u escape, so nothing is lost and the line stays valid UTF-8.
void PutText(std::string& out, const std::u16string& text) {
    out.push_back('"');
    for (std::size_t i = 0; i < text.size();) {
        const std::uint32_t u = NextCodePoint(text, &i);
        if (IsSurrogate(u)) {
            PutEscape(out, u);
        } else if (u == '"' || u == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(u));
        } else if (u == '\n') {
            out += "\\n";
        } else if (u == '\r') {
            out += "\\r";
        } else if (u == '\t') {
            out += "\\t";
        } else if (u < 0x20 || u == 0x7F) {
            PutEscape(out, u);
        } else {
            AppendUtf8(out, u);
        }
    }
    out.push_back('"');
}

void PutValue(std::string& out, const TraceValue& value) {
    switch (value.kind) {
        case TraceValue::Kind::Null:
            out += "null";
            break;
        case TraceValue::Kind::Bool:
            out += value.number != 0 ? "true" : "false";
            break;
        case TraceValue::Kind::Int:
            out += std::to_string(value.number);
            break;
        case TraceValue::Kind::Text:
            PutText(out, value.text);
            break;
        case TraceValue::Kind::Array:
            out.push_back('[');
            for (std::size_t i = 0; i < value.array.size(); ++i) {
                if (i != 0) out.push_back(',');
                out += std::to_string(value.array[i]);
            }
            out.push_back(']');
            break;
    }
}

}  // namespace

std::string FormatEventJson(const Event& event, unsigned depth) {
    std::string out = "{\"op\":";
    PutText(out, std::u16string(event.op.begin(), event.op.end()));
    for (const auto& f : event.fields) {
        out += ",\"";
        out += f.name;
        out += "\":";
        PutValue(out, f.value);
    }
    if (depth != 0) {
        out += ",\"depth\":";
        out += std::to_string(depth);
    }
    out.push_back('}');
    return out;
}

void PrintTo(const Event& event, std::ostream* os) { *os << FormatEventJson(event); }

}  // namespace platform
