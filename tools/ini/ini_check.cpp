// pelmora-ini check: what the launcher does with a settings file, from its own LoadLaunchSettings,
// compared with a plain line-by-line reading of the same file; every trap that explains a
// difference is named with its line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "launch/viewer_start.h"
#include "platform/backend.h"
#include "platform/common/json_lines_trace.h"
#include "platform/host/host_paths.h"
#include "platform/seam.h"
#include "platform/text.h"
#include "settings/ini_reader.h"
#include "settings/launch_settings.h"
#include "tools/ini/commands.h"
#include "tools/ini/file_checks.h"
#include "tools/ini/launcher_view.h"
#include "tools/ini/settings_text.h"

namespace {

constexpr char16_t kSection[] = u"common";

struct Outcome {
    std::u16string viewer;
    DisplayMode mode = DISPLAY_MODE_LANDSCAPE;
};

enum Affects : unsigned { kViewer = 1, kMode = 2, kBoth = 3 };

struct Finding {
    std::size_t line;  // 1 for the first line; 0 for the file as a whole
    unsigned affects;
    std::string text;
};

std::string ModeName(DisplayMode mode) {
    switch (mode) {
        case 0: return "0 (portrait)";
        case 1: return "1 (portrait turned)";
        case 2: return "2 (landscape)";
        case 3: return "3 (landscape turned)";
        default: return std::to_string(mode);
    }
}

std::string Utf8(std::u16string_view text) { return platform::Utf16ToUtf8(text); }

// --- The plain reading -------------------------------------------------------------------------
// What a reader of the file would take it to say: lines trimmed, names in any case, ";" and "#"
// comments, spaces around "=", every section of a name merged, the first entry of a key counting,
// zero units unseen. It decides nothing about the launcher; it is what the launcher is compared
// with.

bool IsPlainSpace(char16_t u) { return u == u' ' || u == u'\t' || u == u'\r' || u == 0xFEFF; }

std::u16string Trim(std::u16string_view text) {
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && IsPlainSpace(text[b])) ++b;
    while (e > b && IsPlainSpace(text[e - 1])) --e;
    return std::u16string(text.substr(b, e - b));
}

std::u16string Lower(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& u : out) {
        if (u >= u'A' && u <= u'Z') u = static_cast<char16_t>(u - u'A' + u'a');
    }
    return out;
}

struct PlainLine {
    enum class Kind { Blank, Comment, Header, Entry, Other };
    Kind kind = Kind::Blank;
    std::u16string name;   // Header: the section, lower case; Entry: the key, lower case
    std::u16string value;  // Entry: trimmed
};

PlainLine ReadPlainly(std::u16string_view raw) {
    std::u16string line(raw);
    std::erase(line, u'\0');
    const std::u16string t = Trim(line);
    PlainLine plain;
    if (t.empty()) return plain;
    if (t.front() == u';' || t.front() == u'#') {
        plain.kind = PlainLine::Kind::Comment;
    } else if (t.size() >= 2 && t.front() == u'[' && t.back() == u']') {
        plain.kind = PlainLine::Kind::Header;
        plain.name = Lower(Trim(std::u16string_view(t).substr(1, t.size() - 2)));
    } else if (const std::size_t eq = t.find(u'='); eq != 0 && eq != std::u16string::npos) {
        plain.kind = PlainLine::Kind::Entry;
        plain.name = Lower(Trim(std::u16string_view(t).substr(0, eq)));
        plain.value = Trim(std::u16string_view(t).substr(eq + 1));
    } else {
        plain.kind = PlainLine::Kind::Other;
    }
    return plain;
}

struct PlainEntry {
    std::u16string value;
    std::size_t line;  // index into the lines
};

struct PlainCommon {
    std::optional<PlainEntry> run;
    std::optional<PlainEntry> mode;
};

// The first RUN and MODE of the first plain [common]; `plain(i)` reads line i plainly. Lines are
// read as they are looked at, never all kept, so a file of many short lines costs no more than
// its line starts.
template <typename PlainOf>
PlainCommon ReadCommonPlainly(std::size_t count, PlainOf plain) {
    PlainCommon common;
    bool inside = false;
    for (std::size_t i = 0; i < count; ++i) {
        const PlainLine line = plain(i);
        if (line.kind == PlainLine::Kind::Header) inside = line.name == u"common";
        if (!inside || line.kind != PlainLine::Kind::Entry) continue;
        if (line.name == u"run" && !common.run) common.run = PlainEntry{line.value, i};
        if (line.name == u"mode" && !common.mode) common.mode = PlainEntry{line.value, i};
    }
    return common;
}

// A whole decimal number, one sign allowed.
std::optional<long long> CleanNumber(std::u16string_view text) {
    std::size_t i = text.empty() || (text[0] != u'+' && text[0] != u'-') ? 0 : 1;
    if (i == text.size() || text.size() - i > 12) return std::nullopt;
    long long n = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9') return std::nullopt;
        n = n * 10 + (text[i] - u'0');
    }
    return text[0] == u'-' ? -n : n;
}

// MODE 0 and 1 start in portrait and 2 and 3 in landscape, as the launcher documents; anything
// else plainly leaves the default, landscape.
Outcome PlainOutcome(const PlainCommon& common) {
    Outcome plain{SETTINGS_DEFAULT_VIEWER_NAME, DISPLAY_MODE_LANDSCAPE};
    if (common.run) plain.viewer = common.run->value;
    if (common.mode) {
        const std::optional<long long> n = CleanNumber(common.mode->value);
        if (n && *n >= 0 && *n <= 1) plain.mode = DISPLAY_MODE_PORTRAIT;
    }
    return plain;
}

// --- What the launcher's reader finds ----------------------------------------------------------

std::optional<std::u16string> ReaderValue(const char16_t* key, const std::u16string& path) {
    std::u16string value;
    if (IniReadString(kSection, key, &value, path.c_str()) != 1) return std::nullopt;
    return value;
}

// The traps of a file in the launcher's form, each found where the file and the launcher's
// reader part ways.
class TrapFinder {
public:
    TrapFinder(std::u16string units, std::u16string path)
        : m_units(std::move(units)), m_path(std::move(path)), m_lines(SplitLines(m_units)) {
        m_zero = m_units.find(u'\0');
        m_common = ReadCommonPlainly(m_lines.size(), [this](std::size_t i) { return PlainAt(i); });
    }

    Outcome Plain() const { return PlainOutcome(m_common); }
    std::vector<Finding> Find();

private:
    std::u16string_view Text(const TextLine& line) const { return LineText(m_units, line); }
    std::u16string_view Text(std::size_t i) const { return Text(m_lines[i]); }
    PlainLine PlainAt(std::size_t i) const { return ReadPlainly(Text(i)); }
    bool Visible(std::size_t i) const { return m_zero == std::u16string::npos || m_lines[i].begin < m_zero; }
    void Add(std::size_t index, unsigned affects, std::string text) {
        m_found.push_back({index + 1, affects, std::move(text)});
    }

    void FindZeroUnit();
    void FindReadOnly();
    void FindHeaderTraps();
    void FindKeyTraps(const char16_t* key, unsigned affects, std::optional<std::size_t>* source);
    void FindModeTraps(std::optional<std::size_t> source);

    std::u16string m_units;
    std::u16string m_path;
    TextLines m_lines;
    PlainCommon m_common;  // the plain reading's RUN and MODE, read once
    std::size_t m_zero;
    std::optional<std::size_t> m_header;  // the first line that is exactly [common]
    std::size_t m_bodyEnd = 0;            // the line that ends its section, or the line count
    std::vector<Finding> m_found;
};

void TrapFinder::FindZeroUnit() {
    if (m_zero == std::u16string::npos) return;
    std::u16string rest = m_units.substr(m_zero);
    std::erase(rest, u'\0');
    if (rest.find_first_not_of(u" \t\r\n\uFEFF") == std::u16string::npos) return;
    std::size_t line = 0;
    while (line + 1 < m_lines.size() && m_lines[line + 1].begin <= m_zero) ++line;
    Add(line, kBoth,
        "a zero unit (U+0000) stands here: the launcher's text ends at it and nothing after it "
        "is read");
}

void TrapFinder::FindReadOnly() {
    const platform::Handle file =
        platform::FileOpen(m_path.c_str(), platform::GENERIC_READ | platform::GENERIC_WRITE,
                           platform::FILE_SHARE_READ, platform::OPEN_EXISTING,
                           platform::FILE_ATTRIBUTE_NORMAL);
    if (file != 0) {
        platform::FileClose(file);
        return;
    }
    const std::string effect =
        ": the launcher's test for the section fails, so it ignores RUN; MODE is still read";
    // Making it writable does not help a file whose flags forbid writing: lifting them does.
    const Attribute attribute = AttributeOf(platform::HostPathFromDevice(m_path));
    if (attribute != Attribute::None) {
        m_found.push_back({0, kViewer,
                           "the file cannot be opened for writing, as it is " +
                               Describe(attribute) + effect + " (" + HowToLift(attribute) + ")"});
        return;
    }
    m_found.push_back(
        {0, kViewer, "the file cannot be opened for writing (it is read-only)" + effect});
}

void TrapFinder::FindHeaderTraps() {
    const std::u16string exact = u"[common]";
    for (std::size_t i = 0; i < m_lines.size() && Visible(i); ++i) {
        const std::u16string_view text = Text(i);
        if (text == exact) {
            if (!m_header) {
                m_header = i;
            } else {
                Add(i, kBoth,
                    "a second header of [common]: the launcher reads only the section under the "
                    "first one, on line " + std::to_string(*m_header + 1) +
                        ", so nothing below this one counts for [common]");
            }
            continue;
        }
        const PlainLine plain = PlainAt(i);
        if (plain.kind != PlainLine::Kind::Header || plain.name != u"common") continue;
        std::vector<std::string> why;
        const std::size_t open = text.find(u'[');
        const std::size_t close = text.rfind(u']');
        if (open != 0) {
            why.push_back(text[0] == 0xFEFF ? "a second byte-order mark before the bracket"
                                            : "text before the opening bracket");
        }
        const std::u16string_view inner = text.substr(open + 1, close - open - 1);
        if (inner.find_first_of(u" \t") != std::u16string_view::npos) {
            why.push_back("spaces inside the brackets");
        }
        if (close + 1 != text.size()) why.push_back("spaces after the closing bracket");
        if (Trim(inner) != u"common") why.push_back("another case than [common]");
        std::string reasons;
        for (const std::string& reason : why) reasons += (reasons.empty() ? "" : ", ") + reason;
        Add(i, kBoth,
            "the header " + Quoted(text) + " is no header of [common] for the launcher (" +
                reasons + "): it takes no section from this line");
    }
    if (!m_header) return;

    m_bodyEnd = m_lines.size();
    for (std::size_t i = *m_header + 1; i < m_lines.size() && Visible(i); ++i) {
        if (Text(i).empty() || Text(i)[0] != u'[') continue;
        m_bodyEnd = i;
        if (PlainAt(i).kind != PlainLine::Kind::Header) {
            Add(i, kBoth,
                "this line begins with an opening bracket, which ends the launcher's [common] "
                "section although it is no header: nothing below it belongs to [common]");
        }
        break;
    }

    if (m_lines[*m_header].ending == TextLine::Ending::Lf &&
        IniSectionExists(kSection, m_path.c_str()) == 0) {
        const auto lone = std::count_if(m_lines.begin(), m_lines.end(), [](const TextLine& l) {
            return l.ending == TextLine::Ending::Lf;
        });
        Add(*m_header, kViewer,
            "the header ends in a line feed alone (as " + std::to_string(lone) +
                " line ends of the file do): the launcher's test for the section wants a "
                "carriage return after the bracket, so it ignores RUN; MODE is still read");
    }
}

// Where the launcher's value for the key stands, and the plain entry the launcher does not see.
void TrapFinder::FindKeyTraps(const char16_t* key, unsigned affects,
                              std::optional<std::size_t>* source) {
    const std::u16string k(key);
    const std::u16string lower = Lower(k);
    const std::optional<PlainEntry> plain = lower == u"run" ? m_common.run : m_common.mode;
    const std::optional<std::u16string> read = ReaderValue(key, m_path);
    // RUN counts only when the launcher's section test passes.
    if (lower == u"run" && IniSectionExists(kSection, m_path.c_str()) == 0) affects = 0;

    if (read && m_header) {
        for (std::size_t i = *m_header + 1; i < m_bodyEnd && Visible(i); ++i) {
            const std::u16string_view text = Text(i);
            const std::size_t at = text.find(k + u"=");
            if (at == std::u16string_view::npos || text.substr(at + k.size() + 1) != *read) {
                continue;
            }
            *source = i;
            const PlainLine line = PlainAt(i);
            const bool leading = Trim(text.substr(0, at)).empty();
            if (line.kind == PlainLine::Kind::Entry && line.name == lower && leading) break;
            std::string where = "inside this line";
            if (line.kind == PlainLine::Kind::Comment) {
                where = "in this line, which looks like a comment";
            } else if (line.kind == PlainLine::Kind::Entry && line.name.size() > lower.size() &&
                       line.name.ends_with(lower) && at < text.find(u'=')) {
                where = "at the end of the longer key " + Utf8(Trim(text.substr(0, text.find(u'='))));
            } else if (line.kind == PlainLine::Kind::Entry) {
                where = "inside the value of " + Utf8(Trim(text.substr(0, text.find(u'='))));
            }
            Add(i, affects,
                "the launcher finds " + Utf8(k) + "= " + where + ", so it reads " + Utf8(k) +
                    " as " + Quoted(*read));
            break;
        }
    }

    if (plain && Visible(plain->line) && (!*source || **source != plain->line)) {
        const std::u16string_view text = Text(plain->line);
        const std::size_t eq = text.find(u'=');
        const std::u16string_view rawKey = text.substr(0, eq);
        const std::u16string trimmedKey = Trim(rawKey);
        std::string why;
        if (trimmedKey != k) why = "the key is written in another case";
        if (!rawKey.empty() && IsPlainSpace(rawKey.back())) {
            why += (why.empty() ? "" : ", and ") + std::string("a space stands before the equals sign");
        }
        if (!why.empty()) {
            Add(plain->line, affects,
                Quoted(text) + " is no " + Utf8(k) + " entry for the launcher: " + why);
        }
    }

    if (read && lower == u"run" && Trim(*read) != *read) {
        Add(source->value_or(plain ? plain->line : 0), affects,
            "the value of RUN has white space at its start or end, which the launcher keeps: "
            "the viewer's name is " + Quoted(*read));
    }
}

void TrapFinder::FindModeTraps(std::optional<std::size_t> source) {
    const std::optional<std::u16string> read = ReaderValue(u"MODE", m_path);
    std::int32_t number = 0;
    if (!read || IniReadInt(kSection, u"MODE", &number, m_path.c_str()) != 1) return;
    const std::size_t line = source.value_or(m_header.value_or(0));
    const std::u16string trimmed = Trim(*read);
    const std::string shown = "MODE " + Quoted(*read);
    if (!CleanNumber(trimmed)) {
        const std::size_t digits = trimmed.find_first_of(u"0123456789");
        const bool leadingNumber = digits != std::u16string::npos &&
                                   digits == (trimmed[0] == u'+' || trimmed[0] == u'-' ? 1u : 0u);
        Add(line, kMode,
            leadingNumber ? shown + " is a number followed by other text: the launcher reads the "
                                    "number " + std::to_string(number) + " and ignores the rest"
                          : shown + " is not a number: the launcher reads it as " +
                                std::to_string(number));
    }
    if (number < 0 || number > 3) {
        Add(line, kMode,
            shown + " is outside 0 to 3: the launcher ignores it and keeps its default, "
                    "landscape");
    }
}

std::vector<Finding> TrapFinder::Find() {
    FindZeroUnit();
    FindReadOnly();
    FindHeaderTraps();
    std::optional<std::size_t> runSource;
    std::optional<std::size_t> modeSource;
    FindKeyTraps(u"RUN", kViewer, &runSource);
    FindKeyTraps(u"MODE", kMode, &modeSource);
    FindModeTraps(modeSource);
    std::stable_sort(m_found.begin(), m_found.end(),
                     [](const Finding& a, const Finding& b) { return a.line < b.line; });
    return m_found;
}

// --- The command -------------------------------------------------------------------------------

int CannotRead(const std::string& file, const std::string& why) {
    std::fprintf(stderr, "pelmora-ini check: %s: %s\n", file.c_str(), why.c_str());
    return 2;
}

bool IsExecutable(const std::string& path, const struct stat& st, const std::string& head) {
    if (head.starts_with("\x7F" "ELF") || head.starts_with("MZ")) return true;
    if (head.starts_with("\xFF\xFE") || (st.st_mode & 0111) == 0 || path.size() <= 3) return false;
    const std::string beside = path.substr(0, path.size() - 3) + "ini";
    return beside != path && ::access(beside.c_str(), F_OK) == 0;
}

// Runs the launcher's own settings load with the window's default viewer.
Outcome LauncherOutcome() {
    CLaunchSettings settings;
    settings.m_viewerName = SETTINGS_DEFAULT_VIEWER_NAME;
    LoadLaunchSettings(&settings);
    return {settings.m_viewerName, GetLaunchDisplayMode(settings)};
}

// Where the launcher starts the viewer, and why it cannot when it cannot.
struct ViewerVerdict {
    std::string file;                // the host path, or what stands for it
    std::optional<std::string> trap;
};

// Why the launch could not start a program at the host path, by stat alone (the host's process
// service asks the same of a path before it starts anything); nothing when it could.
std::optional<std::string> WhyNoProgram(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int error = errno;
        if (error != ENOENT) return std::string(std::strerror(error));
        const std::string folder = path.substr(0, path.rfind('/') + 1);
        struct stat where {};
        if (::stat(folder.c_str(), &where) == 0 && S_ISDIR(where.st_mode)) {
            return std::string("there is no such file");
        }
        return "there is no such folder " + folder;
    }
    if (S_ISDIR(st.st_mode)) return std::string("it is a folder");
    if (!S_ISREG(st.st_mode)) return "it is " + KindOf(st.st_mode) + ", not a program";
    if (::access(path.c_str(), X_OK) != 0) {
        return std::string("it may not be run (") + std::strerror(errno) + ")";
    }
    return std::nullopt;
}

// The viewer's place as the launch builds it: the launcher's own folder, found by the launcher's
// own rule from the executable's path, followed by the viewer's name. For a settings file checked
// alone the path of the settings file stands for the executable's: the two differ only in their
// last three characters, so they have the same folder and the same length.
ViewerVerdict CheckViewer(const std::u16string& executablePath, const std::u16string& viewerName,
                          bool alone) {
    LauncherView view(executablePath, u"", u"");
    const platform::InForce viewing(view);
    std::u16string folder;
    const std::string whose = alone ? " (for a launcher beside the settings file)" : "";
    const std::string ends = ": the launcher starts no viewer and ends with status 1";
    if (GetExecutableFolder(&folder) == 0) {
        const std::string whosePath =
            alone ? "an executable path as long as the settings file's" : "its path";
        return {"none" + whose, "the launcher finds no folder of its own in " + whosePath +
                                    " of " + std::to_string(executablePath.size()) +
                                    " characters (a folder of 150 characters or more may have "
                                    "been cut short)" +
                                    ends};
    }
    const std::string path = platform::HostPathFromDevice(folder + viewerName);
    ViewerVerdict verdict{path + whose, std::nullopt};
    if (const std::optional<std::string> why = WhyNoProgram(path)) {
        verdict.trap = path + ": " + *why + ends;
        if (viewerName.starts_with(u'/') || viewerName.starts_with(u'\\')) {
            // A viewer installed elsewhere is reached through a link in the launcher's folder.
            const std::string full = platform::HostPathFromDevice(viewerName);
            const std::string name = full.substr(full.rfind('/') + 1);
            *verdict.trap += "; RUN is a full path, and the launcher looks for its viewer only in "
                             "its own folder: copy the launcher into a folder of your own, put a "
                             "link to the viewer beside it (ln -s " + full + " FOLDER/" + name +
                             ") and set RUN=" + name + " in the settings file beside the copy";
        }
    }
    return verdict;
}

void PrintOutcome(const Outcome& launcher, const Outcome* plain, const ViewerVerdict& viewer) {
    std::printf("viewer: %s\n", Quoted(launcher.viewer).c_str());
    std::printf("display mode: %s\n", ModeName(launcher.mode).c_str());
    if (plain != nullptr) {
        std::printf("a plain reading suggests: viewer %s, display mode %s\n",
                    Quoted(plain->viewer).c_str(), ModeName(plain->mode).c_str());
    }
    std::printf("viewer file: %s\n", viewer.file.c_str());
}

// The viewer's trap, if there is one, after every other finding; 1 with a trap, else 0.
int PrintViewerTrap(const ViewerVerdict& viewer) {
    if (!viewer.trap) return 0;
    std::printf("viewer: trap: %s\n", viewer.trap->c_str());
    return 1;
}

// A trace named by PELMORA_TRACE that is the settings file itself: the launcher refuses it, so
// the run the user asked to see leaves no trace. 1 when it is, else 0.
int PrintTraceTrap(const std::string& settingsPath) {
    const std::optional<std::u16string> trace = platform::EnvironmentValue(u"PELMORA_TRACE");
    if (!trace || trace->empty() || !platform::SameFile(*trace, platform::Utf8ToUtf16(settingsPath))) {
        return 0;
    }
    std::printf("environment: trap: PELMORA_TRACE names this settings file: the launcher "
                "writes no trace into it (a line of JSON would spoil it) and says so on standard "
                "error\n");
    return 1;
}

int Report(const std::string& settingsPath, const std::string& bytes, const Outcome& launcher,
           const ViewerVerdict& viewer) {
    const FileForm form = FormOf(bytes);
    std::vector<Finding> findings;
    Outcome plain;
    if (form == FileForm::Utf16LeWithMark) {
        TrapFinder finder(UnitsAfterMark(bytes), platform::DevicePathFromHost(settingsPath));
        plain = finder.Plain();
        findings = finder.Find();
    } else {
        const std::u16string text = DecodeAnyForm(bytes, form);
        const TextLines lines = SplitLines(text);
        plain = PlainOutcome(ReadCommonPlainly(
            lines.size(), [&](std::size_t i) { return ReadPlainly(LineText(text, lines[i])); }));
        findings.push_back({1, kBoth,
                            "the file is " + DescribeForm(form) +
                                ": the launcher reads only UTF-16LE that begins with the "
                                "byte-order mark FF FE, so it takes no setting from this file"});
    }

    const unsigned differs = (plain.viewer != launcher.viewer ? kViewer : 0u) |
                             (plain.mode != launcher.mode ? kMode : 0u);
    std::printf("settings file: %s\n", settingsPath.c_str());
    PrintOutcome(launcher, differs != 0 ? &plain : nullptr, viewer);
    bool named = false;
    for (const Finding& f : findings) {
        const bool trap = (f.affects & differs) != 0;
        named = named || trap;
        const std::string where = f.line == 0 ? "file" : "line " + std::to_string(f.line);
        std::printf("%s: %s: %s%s\n", where.c_str(), trap ? "trap" : "note", f.text.c_str(),
                    trap ? "" : " (this does not change the outcome here)");
    }
    if (differs != 0 && !named) {
        std::printf("file: trap: the launcher's reading differs from a plain reading for a "
                    "reason pelmora-ini does not name\n");
    }
    return PrintViewerTrap(viewer) != 0 || differs != 0 ? 1 : 0;
}

// A file too large for the launcher's reader is read no further than its size: the launcher
// takes nothing from it, whatever it holds.
constexpr std::size_t kLargestRead = static_cast<std::size_t>(kIniLargestFile) + 1;

int ReportTooLarge(const std::string& settingsPath, std::int64_t size, const Outcome& launcher,
                   const ViewerVerdict& viewer) {
    std::printf("settings file: %s\n", settingsPath.c_str());
    PrintOutcome(launcher, nullptr, viewer);
    std::printf("file: trap: the file is %lld bytes, more than the %lld bytes the launcher's "
                "reader loads, so it takes no setting from it\n",
                static_cast<long long>(size), static_cast<long long>(kIniLargestFile));
    PrintViewerTrap(viewer);
    return 1;
}

}  // namespace

int RunCheck(const std::string& file) {
    // Found by stat alone: a FIFO or a device is never opened.
    struct stat st {};
    if (const std::optional<std::string> why = WhyNoRegularFile(file, &st)) {
        return CannotRead(file, *why);
    }
    char resolved[PATH_MAX];
    if (::realpath(file.c_str(), resolved) == nullptr) return CannotRead(file, std::strerror(errno));
    const std::string path = resolved;
    std::string head;
    // The file's first four bytes tell an executable from a settings file: an executable is
    // never read further.
    if (const std::optional<std::string> why = ReadStart(path, 4, &head)) {
        return CannotRead(file, WhyTheLauncherCannotRead(path).value_or(*why));
    }

    // A settings file is served under the settings path of an executable that does not exist,
    // so that the launcher's own path rule and load run unchanged.
    const bool executable = IsExecutable(path, st, head);
    LauncherView view = executable
                            ? LauncherView(platform::DevicePathFromHost(path), u"", u"")
                            : LauncherView(u"\\pelmora.exe", u"\\pelmora.ini",
                                           platform::DevicePathFromHost(path));
    const platform::InForce viewing(view, platform::OpenProgramTrace("pelmora-ini"));

    int status = 0;
    std::u16string settingsPath = platform::DevicePathFromHost(path);
    const auto viewerOf = [&](const Outcome& launcher) {
        return CheckViewer(platform::DevicePathFromHost(path), launcher.viewer, !executable);
    };
    // Without a settings file: the launcher's outcome, its viewer, and the viewer's trap if any.
    const auto withoutSettings = [&](const Outcome& launcher) {
        const ViewerVerdict viewer = viewerOf(launcher);
        PrintOutcome(launcher, nullptr, viewer);
        return PrintViewerTrap(viewer);
    };
    if (executable && GetSettingsFilePath(&settingsPath) == 0) {
        std::printf("executable: %s\nsettings file: none (the launcher builds no settings path "
                    "from an executable path this long or this short)\n", path.c_str());
        status = withoutSettings(LauncherOutcome());
    } else {
        const std::string settings = platform::HostPathFromDevice(settingsPath);
        if (executable) std::printf("executable: %s\n", path.c_str());
        const Outcome launcher = LauncherOutcome();
        std::string bytes;
        struct stat beside {};
        if (executable && ::stat(settings.c_str(), &beside) != 0 && errno == ENOENT) {
            std::printf("settings file: %s (absent)\n", settings.c_str());
            status = withoutSettings(launcher);
            status = PrintTraceTrap(settings) != 0 ? 1 : status;
        } else if (const std::optional<std::string> why = WhyTheLauncherCannotRead(settings, &beside)) {
            status = CannotRead(settings, *why);
        } else if (beside.st_size > kIniLargestFile) {
            status = ReportTooLarge(settings, beside.st_size, launcher, viewerOf(launcher));
        } else if (const std::optional<std::string> unread =
                       ReadStart(settings, kLargestRead, &bytes)) {
            status = CannotRead(settings, *unread);
        } else if (bytes.size() > static_cast<std::size_t>(kIniLargestFile)) {
            // It grew past the limit after the look.
            status = ReportTooLarge(settings, static_cast<std::int64_t>(bytes.size()), launcher,
                                    viewerOf(launcher));
        } else {
            status = Report(settings, bytes, launcher, viewerOf(launcher));
            status = PrintTraceTrap(settings) != 0 ? 1 : status;
        }
    }
    return status;
}
