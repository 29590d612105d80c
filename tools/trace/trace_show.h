// pelmora-trace show: the trace in reading order, one call a line, with names for its numbers.
#pragma once

#include <cstddef>
#include <string>

#include "tools/trace/trace_names.h"
#include "tools/trace/trace_order.h"
#include "tools/trace/trace_reader.h"

namespace pelmora_trace {

// The messages the trace registers, by number.
RegisteredNames RegisteredNamesOf(const Trace& trace);

// One row without its line number: indented two spaces a depth, then the call, the bad line or
// the stand-in for a carrier that is not in the trace.
std::string RowText(const Row& row, const RegisteredNames& registered);

// How wide the column of line numbers is for the trace: its last line's number, 3 at least.
std::size_t LineNumberWidth(const Trace& trace);

// The whole show: each row after its line number in a column, the cut-off last line last.
std::string ShowText(const Trace& trace);

}  // namespace pelmora_trace
