// pelmora-trace: the device trace made readable. `show` prints a trace one call a line with
// names for its numbers, each nested call under the call that carried it; `diff` compares two
// traces call by call.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/standard_streams.h"
#include "tools/trace/trace_diff.h"
#include "tools/trace/trace_reader.h"
#include "tools/trace/trace_show.h"

#ifndef PELMORA_VERSION
#error "PELMORA_VERSION is set by tools/trace/CMakeLists.txt"
#endif

namespace {

constexpr char kHelp[] =
    "usage: pelmora-trace show FILE\n"
    "       pelmora-trace diff [--context N] A B\n"
    "\n"
    "Reads the device trace that the launcher writes to the file PELMORA_TRACE names (one call\n"
    "a line of JSON), also while it is still being written; FILE - is standard input.\n"
    "\n"
    "  show   prints each call on one line after its line number, with names for the numbers\n"
    "         (messages, flags, orientations, results, error codes); each call that was made\n"
    "         while another call was handling a message comes indented under that call.\n"
    "  diff   compares two traces call by call in that order, handles renamed (the first\n"
    "         window, file or queue of A stands for the first of B) and times ignored, and shows\n"
    "         the first difference after the N calls before it (3 unless told).\n"
    "\n"
    "A last line without its line feed that is no call is reported as cut off, not as an error.\n"
    "exit status: show: 0, 1 when a line is no call; diff: 0 when the traces match, 1 when they\n"
    "differ; both: 2 for a file that cannot be read (diff: or has a line that is no call),\n"
    "output that cannot be written, or wrong arguments.\n"
    "\n"
    "  --help      this text\n"
    "  --version   the version\n";

int Usage(const std::string& message) {
    std::fprintf(stderr, "pelmora-trace: %s (pelmora-trace --help tells more)\n", message.c_str());
    return 2;
}

bool Read(const std::string& path, pelmora_trace::Trace* trace) {
    std::string error;
    if (pelmora_trace::ReadTraceFile(path, trace, &error)) return true;
    std::fprintf(stderr, "pelmora-trace: %s\n", error.c_str());
    return false;
}

// Each line that is no call, on standard error; true when there is none.
bool ReportBadLines(const pelmora_trace::Trace& trace) {
    bool none = true;
    for (const pelmora_trace::Entry& e : trace.entries) {
        if (e.ok) continue;
        std::fprintf(stderr, "pelmora-trace: %s:%zu: not a trace event: %s\n", trace.name.c_str(),
                     e.line, e.error.c_str());
        none = false;
    }
    return none;
}

// Whether the arguments are only --help (or -h), which is then answered.
bool AnsweredHelp(const std::vector<std::string>& args) {
    if (args.size() != 1 || (args[0] != "--help" && args[0] != "-h")) return false;
    std::fputs(kHelp, stdout);
    return true;
}

int Show(const std::vector<std::string>& args) {
    if (AnsweredHelp(args)) return 0;
    // A file whose name begins with a dash is named ./-name, as for other tools.
    if (args.size() == 1 && args[0].size() > 1 && args[0][0] == '-') {
        return Usage("unknown argument '" + args[0] + "'");
    }
    if (args.size() != 1) return Usage("show takes one file");
    pelmora_trace::Trace trace;
    if (!Read(args[0], &trace)) return 2;
    const std::string text = pelmora_trace::ShowText(trace);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return ReportBadLines(trace) ? 0 : 1;
}

int Diff(const std::vector<std::string>& args) {
    std::size_t context = 3;
    std::vector<std::string> files;
    if (AnsweredHelp(args)) return 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--context" || args[i] == "-C") {
            if (i + 1 == args.size()) return Usage(args[i] + " wants a number");
            const std::string& n = args[++i];
            if (n.empty() || n.size() > 6 ||
                n.find_first_not_of("0123456789") != std::string::npos) {
                return Usage("'" + n + "' is no number of calls");
            }
            context = std::stoul(n);
        } else if (args[i].size() > 1 && args[i][0] == '-') {
            return Usage("unknown argument '" + args[i] + "'");
        } else {
            files.push_back(args[i]);
        }
    }
    if (files.size() != 2) return Usage("diff takes two files");
    if (files[0] == "-" && files[1] == "-")
        return Usage("only one of the two may be standard input");
    pelmora_trace::Trace a;
    pelmora_trace::Trace b;
    if (!Read(files[0], &a) || !Read(files[1], &b)) return 2;
    const bool goodA = ReportBadLines(a);
    const bool goodB = ReportBadLines(b);
    if (!goodA || !goodB) return 2;
    const pelmora_trace::DiffResult result = pelmora_trace::Diff(a, b, context);
    std::fwrite(result.report.data(), 1, result.report.size(), stdout);
    return result.same ? 0 : 1;
}

int Run(const std::vector<std::string>& args) {
    if (AnsweredHelp(args)) return 0;
    if (args.size() == 1 && args[0] == "--version") {
        std::printf("pelmora-trace %s\n", PELMORA_VERSION);
        return 0;
    }
    if (args.empty()) return Usage("show or diff?");
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "show") return Show(rest);
    if (args[0] == "diff") return Diff(rest);
    return Usage("unknown command '" + args[0] + "'");
}

}  // namespace

int main(int argc, char** argv) {
    platform::OpenStandardStreams();
    return platform::StatusAfterOutput("pelmora-trace", Run(std::vector<std::string>(argv + 1, argv + argc)));
}
