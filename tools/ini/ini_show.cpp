// pelmora-ini show: a settings file as UTF-8 text with line feeds, which diff, an editor and a
// terminal read as they read any text; what that text cannot say is noted on standard error.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/text.h"
#include "tools/ini/commands.h"
#include "tools/ini/file_checks.h"
#include "tools/ini/settings_text.h"

namespace {

// The line's text as UTF-8; an unpaired surrogate, which UTF-8 cannot carry, becomes U+FFFD and
// is counted.
std::string ShownText(std::u16string_view text, std::size_t* unpaired) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::uint32_t c = platform::NextCodePoint(text, &i);
        if (platform::IsSurrogate(c)) {
            platform::AppendUtf8(out, 0xFFFD);
            ++*unpaired;
        } else {
            platform::AppendUtf8(out, c);
        }
    }
    return out;
}

}  // namespace

int RunShow(const std::string& file) {
    // Unreadable as the launcher judges it, so that show and check agree, for root too.
    std::string bytes;
    std::optional<std::string> why = WhyTheLauncherCannotRead(file);
    if (!why) why = ReadStart(file, std::string::npos, &bytes);
    if (why) {
        std::fprintf(stderr, "pelmora-ini show: %s: %s\n", file.c_str(), why->c_str());
        return 2;
    }

    std::vector<std::string> notes;
    const FileForm form = FormOf(bytes);
    const bool launchersForm = form == FileForm::Utf16LeWithMark;
    if (!launchersForm && form != FileForm::Empty) {
        notes.push_back("the file is " + DescribeForm(form) +
                        "; the launcher reads settings only from UTF-16LE with the byte-order "
                        "mark FF FE, so it reads none from this file");
    }
    const std::u16string units = DecodeAnyForm(bytes, form);
    std::string out;
    std::size_t number = 0;
    for (const TextLine& line : SplitLines(units)) {
        ++number;
        std::size_t unpaired = 0;
        out += ShownText(LineText(units, line), &unpaired);
        if (unpaired != 0) {
            notes.push_back("line " + std::to_string(number) + ": " + std::to_string(unpaired) +
                            " unpaired surrogate(s), shown as U+FFFD");
        }
        if (line.ending != TextLine::Ending::None) out += '\n';
        if (launchersForm && line.ending == TextLine::Ending::Lf) {
            notes.push_back("line " + std::to_string(number) +
                            " ends in a line feed alone, shown as every line end is: the "
                            "launcher needs CR LF (pelmora-ini check names what it changes)");
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    for (const std::string& note : notes) {
        std::fprintf(stderr, "pelmora-ini show: %s: %s\n", file.c_str(), note.c_str());
    }
    return notes.empty() ? 0 : 1;
}
