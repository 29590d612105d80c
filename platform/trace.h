// The device trace: one event per seam call, with the call's arguments and result. The same
// events are what the recording fake keeps and what the host backend writes as JSON Lines, so
// one expected sequence reads the same in a unit test and in a run of the real program.
// Only operating-system-independent code here.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// A field's value: null (an absent argument), a truth value, an integer (handles included, 0 for
// none), UTF-16 text, or an array of integers.
struct TraceValue {
    enum class Kind { Null, Bool, Int, Text, Array };

    Kind kind = Kind::Null;
    std::int64_t number = 0;  // Bool (0 or 1) and Int
    std::u16string text;
    std::vector<std::int64_t> array;

    TraceValue() = default;
    TraceValue(std::nullptr_t) {}
    TraceValue(bool b) : kind(Kind::Bool), number(b ? 1 : 0) {}
    TraceValue(int i) : kind(Kind::Int), number(i) {}
    TraceValue(unsigned i) : kind(Kind::Int), number(i) {}
    TraceValue(long i) : kind(Kind::Int), number(i) {}
    TraceValue(unsigned long i) : kind(Kind::Int), number(static_cast<std::int64_t>(i)) {}
    TraceValue(long long i) : kind(Kind::Int), number(i) {}
    TraceValue(unsigned long long i) : kind(Kind::Int), number(static_cast<std::int64_t>(i)) {}
    TraceValue(std::u16string s) : kind(Kind::Text), text(std::move(s)) {}
    TraceValue(const char16_t* s);  // null becomes null
    TraceValue(std::vector<std::int64_t> a) : kind(Kind::Array), array(std::move(a)) {}

    bool operator==(const TraceValue&) const = default;
};

struct TraceField {
    std::string name;
    TraceValue value;
    bool operator==(const TraceField&) const = default;
};

struct Event {
    std::string op;
    std::vector<TraceField> fields;

    Event() = default;
    Event(std::string o, std::initializer_list<TraceField> f) : op(std::move(o)), fields(f) {}

    // The value of a field, null when the event has none of that name.
    const TraceValue& Field(const std::string& name) const;

    bool operator==(const Event&) const = default;
};

// Where the seam records each event, once its call has returned. Given to the seam with the
// backend (platform/backend.h): the program's JSON Lines file (common/json_lines_trace.h), the
// recording fake's memory, or none. `depth` is how many calls carried this one: 0 for a call of
// the launcher itself, 1 for a call made while a message that call sent was handled, and so on.
// Since events are recorded when their call returns, the nested calls come before the call that
// carried them.
class TraceSink {
public:
    virtual ~TraceSink() = default;
    virtual void Record(const Event& event, unsigned depth) = 0;
};

// Keeps every event in memory, in order; the depth of each is in `depths`.
class RecordingSink : public TraceSink {
public:
    void Record(const Event& event, unsigned depth) override {
        events.push_back(event);
        depths.push_back(depth);
    }
    std::vector<Event> events;
    std::vector<unsigned> depths;
};

// The event as one line of JSON without the line end: "op" first, then the fields in order,
// UTF-8, unpaired surrogates as \u escapes. A nested call (depth above 0) ends with
// "depth":N after its fields.
std::string FormatEventJson(const Event& event, unsigned depth = 0);
// For test failure messages.
void PrintTo(const Event& event, std::ostream* os);

}  // namespace platform
