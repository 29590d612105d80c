// The order pelmora-trace reads a trace in: each call followed by the calls it carried, indented.
// The file has it the other way round, since a call is recorded when it returns: a nested call
// comes before the call that carried it.
#pragma once

#include <vector>

#include "tools/trace/trace_reader.h"

namespace pelmora_trace {

// A row of the reading order: a line of the file, or a stand-in for a call that carried the
// rows below it but is not in the trace.
struct Row {
    enum class Kind {
        Line,     // an entry of the file (an event, or a bad line)
        Running,  // a carrier that has not returned yet: the trace is still being written
        Missing,  // a carrier that should have come before the next call of a lesser depth
    };
    Kind kind = Kind::Line;
    const Entry* entry = nullptr;  // for Line
    unsigned depth = 0;
};

// The trace's entries in reading order. Calls at depth d+1 recorded before a call at depth d
// are its nested calls, in their order. A bad line, whose depth is unknown, counts as a call of
// depth 0. Nothing is left out.
std::vector<Row> ReadingOrder(const Trace& trace);

}  // namespace pelmora_trace
