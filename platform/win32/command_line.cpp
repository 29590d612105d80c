// The program's own name dropped from, and put before, a command line.
#include "platform/win32/command_line.h"

namespace platform {
namespace {
bool Blank(char16_t c) { return c == u' ' || c == u'\t'; }
}  // namespace

std::u16string_view DropProgramName(std::u16string_view commandLine) {
    std::size_t i = 0;
    if (!commandLine.empty() && commandLine[0] == u'"') {
        const std::size_t close = commandLine.find(u'"', 1);
        if (close == std::u16string_view::npos) return {};
        i = close + 1;
    } else {
        while (i < commandLine.size() && !Blank(commandLine[i])) ++i;
    }
    while (i < commandLine.size() && Blank(commandLine[i])) ++i;
    return commandLine.substr(i);
}

std::u16string CommandLineFor(std::u16string_view application, std::u16string_view commandLine) {
    if (application.empty() || application.find(u'"') != std::u16string_view::npos) return {};
    std::u16string line = u"\"";
    line += application;
    line += u'"';
    if (!commandLine.empty()) {
        line += u' ';
        line += commandLine;
    }
    return line;
}

}  // namespace platform
