// The JSON Lines trace and the program's trace named by PELMORA_TRACE.
#include "platform/common/json_lines_trace.h"

#include <optional>
#include <string>

#include "platform/text.h"

namespace platform {

bool JsonLinesTrace::Open(std::u16string_view path, std::string_view program,
                          const std::vector<std::u16string>& settingsFiles) {
    path_ = Utf16ToUtf8(path);
    program_ = program;
    for (const std::u16string& settings : settingsFiles) {
        if (SameFile(path, settings)) {
            Fail("it is the settings file");
            return false;
        }
    }
    std::string why;
    if (!file_.Open(path, &why)) {
        Fail(why);
        return false;
    }
    if (file_.EndsWithinALine() && !file_.Append("\n", &why)) {
        Fail(why);
        return false;
    }
    return true;
}

void JsonLinesTrace::Fail(const std::string& why) {
    file_.Close();
    SayToUser(program_ + ": cannot write the trace to " + path_ + ": " + why);
}

void JsonLinesTrace::Record(const Event& event, unsigned depth) {
    if (!file_.IsOpen()) return;
    std::string why;
    if (!file_.Append(FormatEventJson(event, depth) + "\n", &why)) Fail(why);
}

namespace {
// Constructed before, and destroyed after, the program's own static objects.
__attribute__((init_priority(101))) JsonLinesTrace g_programTrace;
}  // namespace

TraceSink* OpenProgramTrace(std::string_view program,
                            const std::vector<std::u16string>& settingsFiles) {
    static bool opened = false;
    if (!opened) {
        opened = true;
        const std::optional<std::u16string> path = EnvironmentValue(u"PELMORA_TRACE");
        if (path && !path->empty()) g_programTrace.Open(*path, program, settingsFiles);
    }
    return g_programTrace.IsOpen() ? &g_programTrace : nullptr;
}

}  // namespace platform
