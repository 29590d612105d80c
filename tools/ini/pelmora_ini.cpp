// pelmora-ini: writes, reads and checks the launcher's settings file through the launcher's own
// settings reader on the host backend.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/common/json_lines_trace.h"
#include "platform/host/host_backend.h"
#include "platform/host/host_paths.h"
#include "platform/host/standard_streams.h"
#include "platform/text.h"
#include "settings/launch_settings.h"
#include "tools/ini/commands.h"

namespace {

constexpr char kToolHelp[] =
    "usage: pelmora-ini COMMAND ARGUMENTS\n"
    "\n"
    "Writes, reads, checks and shows the launcher's settings file (UTF-16LE with the byte-order\n"
    "mark FF FE and CR LF line ends) with the launcher's own settings reader.\n"
    "\n"
    "commands:\n"
    "  get FILE SECTION KEY        print the value the launcher reads\n"
    "  set FILE SECTION KEY VALUE  write the entry so that the launcher reads it\n"
    "  check FILE                  say what the launcher does with the file and name its traps\n"
    "  show FILE                   print the whole file as UTF-8 text, to read or to diff\n"
    "\n"
    "pelmora-ini COMMAND --help tells more about a command; pelmora-ini --version prints the\n"
    "version.\n";

constexpr char kGetHelp[] =
    "usage: pelmora-ini get FILE SECTION KEY\n"
    "\n"
    "Prints the value of KEY in [SECTION] exactly as the launcher's reader finds it, as UTF-8\n"
    "followed by one line feed. Names and keys match case for case.\n"
    "\n"
    "exit status: 0 with the value, 1 when the launcher reads the file and finds no value there,\n"
    "2 when the launcher cannot read the file (there is none, it is a folder, a FIFO or a\n"
    "device, or it has no read permission), when the value cannot be written out, and for\n"
    "wrong arguments.\n";

constexpr char kSetHelp[] =
    "usage: pelmora-ini set FILE SECTION KEY VALUE\n"
    "\n"
    "Writes KEY=VALUE into [SECTION] of FILE: the first KEY= line of the section is changed,\n"
    "or the entry is added at the end of the section, or the section at the end of the file.\n"
    "Every other line stays as it was; a new file is created in the launcher's form. Line\n"
    "ends that are a line feed alone become CR LF, which the launcher needs to find a section.\n"
    "The new file is written beside the old one and renamed over it once the launcher's reader\n"
    "has read VALUE back from it and every other entry as before. Sets run at once follow one\n"
    "another: each holds a lock on the file's folder while it reads and replaces the file.\n"
    "\n"
    "Refused, the file left as it was: a file without the byte-order mark FF FE (UTF-8, UTF-16\n"
    "big-endian, ...), a read-only file, an immutable or append-only file or folder (chattr\n"
    "+i, +a: only root lifts the flag), a file of more than one name (hard links: the other\n"
    "names would keep the old text), a file in which a trap would hide the new value, and a\n"
    "file whose group, owner, access control list or extended attributes a new file of yours\n"
    "could not keep (the owner may be given up only where the old owner can still write it).\n"
    "The temporary file .FILE.pelmora-ini-XXXXXX is removed when set is stopped by SIGINT,\n"
    "SIGTERM or SIGHUP, and one left by a set that was killed by the next set on the file.\n"
    "\n"
    "exit status: 0 written, 1 refused or failed, 2 for wrong arguments.\n";

constexpr char kCheckHelp[] =
    "usage: pelmora-ini check FILE\n"
    "\n"
    "Says which viewer and which display mode the launcher uses with the settings FILE, or\n"
    "with the settings beside the launcher's executable when FILE is the executable, and names\n"
    "every trap in the file with its line: \"trap\" when it makes the launcher do otherwise\n"
    "than a plain reading of the file suggests, \"note\" when it does not change the outcome.\n"
    "It says where the launcher starts the viewer (\"viewer file\": the executable's folder and\n"
    "the viewer's name; for a settings file alone, the settings file's folder), and names as a\n"
    "trap a viewer that is missing, a folder, or not executable there.\n"
    "\n"
    "exit status: 0 when the launcher reads the file as it plainly reads and can start the\n"
    "viewer, 1 when a trap changes the outcome or stops the viewer's start, 2 when the file\n"
    "cannot be read (there is none, it is a folder, a FIFO or a device, or it has no read\n"
    "permission; found by stat, never opened to find out) or the arguments are wrong.\n";

constexpr char kShowHelp[] =
    "usage: pelmora-ini show FILE\n"
    "\n"
    "Prints the whole settings FILE as UTF-8 text, each CR LF a line feed, for a reader, an\n"
    "editor or diff, which take the launcher's UTF-16 for binary data. Two files compared:\n"
    "  diff -u <(pelmora-ini show pelmora.ini) <(pelmora-ini show pelmora.ini.dpkg-new)\n"
    "What the text cannot show is said on standard error: a file that is not in the\n"
    "launcher's form (UTF-16LE with the byte-order mark FF FE), a line that ends in a line feed\n"
    "alone, and an unpaired surrogate (shown as U+FFFD).\n"
    "\n"
    "exit status: 0 when the text shows the file whole, 1 when something was said on standard\n"
    "error, 2 when the file cannot be read (there is none, it is a folder, a FIFO or a device,\n"
    "or it has no read permission) or the arguments are wrong.\n";

using Arguments = std::vector<std::string>;

struct Command {
    const char* name;
    std::size_t arguments;
    const char* usage;
    const char* help;
    int (*run)(const Arguments& a);
};

constexpr Command kCommands[] = {
    {"get", 3, "FILE SECTION KEY", kGetHelp,
     [](const Arguments& a) { return RunGet(a[0], a[1], a[2]); }},
    {"set", 4, "FILE SECTION KEY VALUE", kSetHelp,
     [](const Arguments& a) { return RunSet(a[0], a[1], a[2], a[3]); }},
    {"check", 1, "FILE", kCheckHelp, [](const Arguments& a) { return RunCheck(a[0]); }},
    {"show", 1, "FILE", kShowHelp, [](const Arguments& a) { return RunShow(a[0]); }},
};

int Usage(const std::string& message, const std::string& help = "pelmora-ini --help") {
    std::fprintf(stderr, "pelmora-ini: %s (%s tells more)\n", message.c_str(), help.c_str());
    return 2;
}

bool IsHelp(const std::string& argument) { return argument == "--help" || argument == "-h"; }

bool IsVersion(const std::string& argument) { return argument == "--version"; }

// The file itself and the file a launcher of that name would read (its characters counted as
// the launcher counts them, in the device's form).
std::vector<std::u16string> SettingsFilesOf(const std::string& file) {
    std::vector<std::u16string> files{platform::Utf8ToUtf16(file)};
    const std::u16string beside = SettingsPathOf(platform::DevicePathFromHost(file));
    if (!beside.empty()) files.push_back(platform::Utf8ToUtf16(platform::HostPathFromDevice(beside)));
    return files;
}

int Run(std::vector<std::string> args) {
    if (args.empty()) return Usage("a command is missing");
    if (args.size() == 1 && IsHelp(args[0])) {
        std::fputs(kToolHelp, stdout);
        return 0;
    }
    if (args.size() == 1 && IsVersion(args[0])) {
        std::fputs("pelmora-ini " PELMORA_VERSION "\n", stdout);
        return 0;
    }
    const Command* command = nullptr;
    for (const Command& c : kCommands) {
        if (args[0] == c.name) command = &c;
    }
    if (command == nullptr) return Usage("unknown command '" + args[0] + "'");
    args.erase(args.begin());
    if (args.size() == 1 && IsHelp(args[0])) {
        std::fputs(command->help, stdout);
        return 0;
    }
    // Only a lone --help is an option, so a value may begin with a dash: set FILE common MODE -1.
    if (args.size() != command->arguments) {
        return Usage(std::string(command->name) + " expects " + command->usage,
                     std::string("pelmora-ini ") + command->name + " --help");
    }

    // The file worked on, and the settings file beside it when it is a launcher, are never the
    // trace.
    const platform::InForce host(platform::TheHostBackend(),
                                 platform::OpenProgramTrace("pelmora-ini", SettingsFilesOf(args[0])));
    return command->run(args);
}

}  // namespace

int main(int argc, char** argv) {
    platform::OpenStandardStreams();
    return platform::StatusAfterOutput("pelmora-ini", Run(std::vector<std::string>(argv + 1, argv + argc)));
}
