// The show's lines.
#include "tools/trace/trace_show.h"

#include <algorithm>

namespace pelmora_trace {

RegisteredNames RegisteredNamesOf(const Trace& trace) {
    RegisteredNames names;
    for (const Entry& e : trace.entries) {
        if (e.ok) NoteRegistration(e.event, &names);
    }
    return names;
}

std::string RowText(const Row& row, const RegisteredNames& registered) {
    std::string text(2 * static_cast<std::size_t>(row.depth), ' ');
    switch (row.kind) {
        case Row::Kind::Running:
            return text +
                   "... still running: the call that carried the calls below has not "
                   "returned yet";
        case Row::Kind::Missing:
            return text + "... not in the trace: the call that carried the calls below";
        case Row::Kind::Line:
            break;
    }
    const Entry& e = *row.entry;
    if (!e.ok) return text + "?? not a trace event (" + e.error + "): " + RawText(e.text);
    return text + CallText(e.event, registered);
}

std::size_t LineNumberWidth(const Trace& trace) {
    std::size_t last = trace.cutOff ? trace.cutOff->line : 0;
    for (const Entry& e : trace.entries) last = std::max(last, e.line);
    return std::max<std::size_t>(std::to_string(last).size(), 3);
}

std::string ShowText(const Trace& trace) {
    const RegisteredNames registered = RegisteredNamesOf(trace);
    const std::size_t width = LineNumberWidth(trace);
    const auto number = [&](std::size_t line) {
        std::string n = line != 0 ? std::to_string(line) : std::string();
        return std::string(width - n.size(), ' ') + n + "  ";
    };

    std::string out;
    for (const Row& row : ReadingOrder(trace)) {
        out += number(row.kind == Row::Kind::Line ? row.entry->line : 0);
        out += RowText(row, registered);
        out += '\n';
    }
    if (trace.cutOff) {
        out += number(trace.cutOff->line) +
               "(cut off: the trace is still being written or was cut here) " +
               RawText(trace.cutOff->text) + "\n";
    }
    return out;
}

}  // namespace pelmora_trace
