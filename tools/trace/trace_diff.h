// pelmora-trace diff: two traces compared call by call in reading order, with the handles
// each system handed out renamed and times ignored.
#pragma once

#include <cstddef>
#include <string>

#include "tools/trace/trace_reader.h"

namespace pelmora_trace {

struct DiffResult {
    bool same = false;
    std::string report;  // what pelmora-trace diff prints
};

// Compares two traces without bad lines (a cut-off last line is left out of the comparison).
// Two calls are alike when they have the same depth, op, fields in the same order and values,
// where a field named "time" is left out, and a handed number (trace_names.h) is alike when it
// stands for the same thing: the first handle of a kind that A hands out pairs with the first
// that B hands out at the same place, and each pair holds for the rest of the traces. The
// report shows the first difference after up to `context` alike calls before it.
DiffResult Diff(const Trace& a, const Trace& b, std::size_t context);

}  // namespace pelmora_trace
