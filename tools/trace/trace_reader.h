// Reading the device trace back: one line of JSON into the event the seam recorded, and a whole
// trace file, which may still be being written, into its lines.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/trace.h"

namespace pelmora_trace {

// One line of the trace file: an event with the depth it was recorded at, or a line that is
// none, with the reason.
struct Entry {
    std::size_t line = 0;  // counted from 1
    bool ok = false;
    platform::Event event;  // op and fields; the depth field is taken out into `depth`
    unsigned depth = 0;
    std::string error;  // why the line is no event (when !ok)
    std::string text;   // the line as it is in the file (when !ok)
};

// The event of one line (without its line feed): a JSON object whose first member is "op" with
// a string, the other members strings, integers, true, false, null or arrays of integers. A
// last member "depth" with an integer of 1 or more is the depth. On failure the reason, which
// names the column (counted from 1, in bytes).
std::optional<Entry> ParseLine(std::string_view line, std::string* error);

struct Trace {
    std::string name;            // the file as named on the command line
    std::vector<Entry> entries;  // every complete line, in the file's order
    // The last line when it has no line feed and is no event: the writer was still writing it,
    // or the file was cut there. Not an error.
    std::optional<Entry> cutOff;
};

// The trace in text. A line feed ends each line; a carriage return before it is dropped.
Trace ReadTrace(std::string_view text, std::string name);
// The file at path ("-" for standard input), read as far as it is written now. False with the
// reason when it cannot be read.
bool ReadTraceFile(const std::string& path, Trace* trace, std::string* error);

}  // namespace pelmora_trace
