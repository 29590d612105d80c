// Fuzzing entry point for the device command line (platform/common/device_command_line.h):
// arguments joined and split back must be exactly the arguments, and a host program's argv must
// reach the device program byte for byte through the core's text.
//
// Input layout (fuzz/make_corpus.py writes seeds in it):
//   byte 0  0 (mod 3): the rest is a host argv: arguments as bytes, each ended by a zero byte (a
//                      last one without it too), as a host program receives them
//           1 (mod 3): the rest is UTF-16LE units: a unit's low six bits give the number of units
//                      of the next argument, which follow it; any unit may be in an argument
//           2 (mod 3): the rest is UTF-16LE units, one device command line
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/common/device_command_line.h"
#include "platform/text.h"

namespace {

using fuzz_support::FromUtf16Le;

using Arguments = std::vector<std::u16string>;

void Require(bool holds, const char* what) {
    fuzz_support::Require("command_line_fuzzer", holds, what);
}

void RequireJoinedAndSplitBack(const Arguments& arguments) {
    const std::u16string line = platform::BuildCommandLine(arguments);
    Require(platform::SplitCommandLine(line) == arguments,
            "the arguments joined did not split back into themselves");
}

// As the host backend does: argv to text, joined into the launcher's command line, which it
// hands to the viewer it starts, split again and written out as the viewer's argv.
void HostArgv(std::string_view rest) {
    std::vector<std::string> argv;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\0');
        argv.emplace_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    Arguments texts;
    for (const std::string& argument : argv) texts.push_back(platform::Utf8ToUtf16(argument));
    const std::u16string line = platform::BuildCommandLine(texts);
    // The device hands the command line on as a string that ends at its first zero unit.
    Require(line.find(u'\0') == std::u16string::npos, "a zero unit in the command line");
    std::vector<std::string> back;
    for (const std::u16string& argument : platform::SplitCommandLine(line)) {
        back.push_back(platform::Utf16ToUtf8(argument));
    }
    Require(back == argv, "the viewer's argv is not the launcher's");
}

void TextArguments(std::u16string_view units) {
    Arguments arguments;
    std::size_t i = 0;
    while (i < units.size()) {
        const std::size_t count = units[i++] & 0x3F;
        const std::size_t taken = count < units.size() - i ? count : units.size() - i;
        arguments.emplace_back(units.substr(i, taken));
        i += taken;
    }
    RequireJoinedAndSplitBack(arguments);
}

// Whatever a command line splits into joins into one that splits into the same.
void CommandLine(std::u16string_view line) {
    RequireJoinedAndSplitBack(platform::SplitCommandLine(line));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0: HostArgv(rest); break;
        case 1: TextArguments(FromUtf16Le(rest)); break;
        default: CommandLine(FromUtf16Le(rest)); break;
    }
    return 0;
}
