// Joining arguments into a device command line and splitting one back; the rules are in
// device_command_line.h.
#include "platform/common/device_command_line.h"

namespace platform {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

bool NeedsQuotes(std::u16string_view argument) {
    return argument.empty() || argument.find_first_of(u" \t\"") != std::u16string_view::npos;
}

void AppendQuoted(std::u16string& out, std::u16string_view argument) {
    out.push_back(u'"');
    std::size_t backslashes = 0;
    for (const char16_t c : argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') {
            // Each backslash before a quote is doubled, and one more escapes the quote itself.
            out.append(2 * backslashes + 1, u'\\');
        } else {
            out.append(backslashes, u'\\');
        }
        backslashes = 0;
        out.push_back(c);
    }
    // Before the closing quote they are doubled too, or the last one would escape it.
    out.append(2 * backslashes, u'\\');
    out.push_back(u'"');
}

}  // namespace

std::u16string BuildCommandLine(const std::vector<std::u16string>& arguments) {
    std::u16string out;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i != 0) out.push_back(u' ');
        if (NeedsQuotes(arguments[i])) {
            AppendQuoted(out, arguments[i]);
        } else {
            out += arguments[i];
        }
    }
    return out;
}

std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
    std::vector<std::u16string> arguments;
    std::size_t i = 0;
    const std::size_t end = line.size();
    while (true) {
        while (i < end && IsBlank(line[i])) ++i;
        if (i == end) break;

        std::u16string argument;
        bool quoted = false;
        while (i < end && (quoted || !IsBlank(line[i]))) {
            const char16_t c = line[i];
            if (c == u'\\') {
                std::size_t backslashes = 0;
                while (i < end && line[i] == u'\\') {
                    ++backslashes;
                    ++i;
                }
                if (i < end && line[i] == u'"') {
                    argument.append(backslashes / 2, u'\\');
                    if (backslashes % 2 != 0) {
                        argument.push_back(u'"');
                        ++i;
                    }
                    // With an even count the quote is left to open or close quoting below.
                } else {
                    argument.append(backslashes, u'\\');
                }
            } else if (c == u'"') {
                if (quoted && i + 1 < end && line[i + 1] == u'"') {
                    argument.push_back(u'"');
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                argument.push_back(c);
                ++i;
            }
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

}  // namespace platform
