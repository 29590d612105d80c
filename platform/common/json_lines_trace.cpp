// The JSON Lines trace and the program's trace named by PELMORA_TRACE.
#include "platform/common/json_lines_trace.h"

#include <optional>
#include <string>

#include "platform/text.h"

namespace platform {

bool JsonLinesTrace::Open(std::u16string_view path, std::string_view program,
                          const std::vector<std::u16string>& settingsFiles) {
    m_path = Utf16ToUtf8(path);
    m_program = program;
    for (const std::u16string& settings : settingsFiles) {
        if (SameFile(path, settings)) {
            Fail("it is the settings file");
            return false;
        }
    }
    std::string why;
    if (!m_file.Open(path, &why)) {
        Fail(why);
        return false;
    }
    if (m_file.EndsWithinALine() && !m_file.Append("\n", &why)) {
        Fail(why);
        return false;
    }
    return true;
}

void JsonLinesTrace::Fail(const std::string& why) {
    m_file.Close();
    SayToUser(m_program + ": cannot write the trace to " + m_path + ": " + why);
}

void JsonLinesTrace::Record(const Event& event, unsigned depth) {
    if (!m_file.IsOpen()) return;
    std::string why;
    if (!m_file.Append(FormatEventJson(event, depth) + "\n", &why)) Fail(why);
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
