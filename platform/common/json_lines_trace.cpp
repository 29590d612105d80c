// The JSON Lines trace and the program's trace named by PELMORA_TRACE.
#include "platform/common/json_lines_trace.h"

#include <optional>
#include <string>

namespace platform {

bool JsonLinesTrace::Open(std::u16string_view path) { return file_.Open(path); }

void JsonLinesTrace::Record(const Event& event, unsigned depth) {
    if (!file_.IsOpen()) return;
    file_.Append(FormatEventJson(event, depth) + "\n");
}

namespace {
// Constructed before, and destroyed after, the program's own static objects.
__attribute__((init_priority(101))) JsonLinesTrace g_programTrace;
}  // namespace

TraceSink* OpenProgramTrace() {
    static bool opened = false;
    if (!opened) {
        opened = true;
        const std::optional<std::u16string> path = EnvironmentValue(u"PELMORA_TRACE");
        if (path && !path->empty()) g_programTrace.Open(*path);
    }
    return g_programTrace.IsOpen() ? &g_programTrace : nullptr;
}

}  // namespace platform
