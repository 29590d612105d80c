// pelmora-ini on real files in a temporary folder; what it writes is read back through the
// launcher's own settings reader on the host backend.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/host/host_backend.h"
#include "platform/host/host_paths.h"
#include "platform/text.h"
#include "settings/ini_reader.h"
#include "tests/tools/tool_files.h"
#include "tests/tools/tool_process.h"

namespace {

using namespace std::string_literals;

const std::string kIni = PELMORA_INI;

template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

class InATempFolder : public ::testing::Test {
protected:
    void SetUp() override { m_previous = platform::Install(&m_host); }
    void TearDown() override { platform::Install(m_previous); }

    std::optional<std::u16string> LauncherReads(const std::string& file, const char16_t* section,
                                                const char16_t* key) {
        std::u16string value;
        const std::u16string path = platform::DevicePathFromHost(file);
        if (IniReadString(section, key, &value, path.c_str()) != 1) return std::nullopt;
        return value;
    }
    bool LauncherFindsSection(const std::string& file, const char16_t* section) {
        return IniSectionExists(section, platform::DevicePathFromHost(file).c_str()) == 1;
    }

    TempFolder m_folder;
    const std::string m_file = m_folder.Path("pelmora.ini");

private:
    platform::HostBackend m_host;
    platform::Installation m_previous;
};

// A program the launcher can start, at the path.
void PutViewer(const std::string& path) {
    std::filesystem::copy_file(PELMORA_VIEWER, path);
}

// --- set, then get --------------------------------------------------------------------------

struct SetCase {
    const char* name;
    std::optional<std::string> before;  // the file's bytes; none: no file
    const char* section;
    const char* key;
    const char* value;  // UTF-8
    std::u16string after;
    const char* notice;  // on standard error, or null for silence
};
void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }

class SettingAnEntry : public InATempFolder, public ::testing::WithParamInterface<SetCase> {};

TEST_P(SettingAnEntry, WritesTheLaunchersFormAndReadsBackThroughItsReader) {
    const SetCase& c = GetParam();
    if (c.before) WriteBytes(m_file, *c.before);

    const ToolRun set = RunTool(kIni, {"set", m_file, c.section, c.key, c.value});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(ReadBytes(m_file), Utf16File(c.after));
    if (c.notice == nullptr) {
        EXPECT_EQ(set.err, "");
    } else {
        EXPECT_NE(set.err.find(c.notice), std::string::npos) << set.err;
    }

    const std::u16string section = platform::Utf8ToUtf16(c.section);
    const std::u16string key = platform::Utf8ToUtf16(c.key);
    EXPECT_EQ(LauncherReads(m_file, section.c_str(), key.c_str()), platform::Utf8ToUtf16(c.value));
    EXPECT_TRUE(LauncherFindsSection(m_file, section.c_str()));
    const ToolRun get = RunTool(kIni, {"get", m_file, c.section, c.key});
    EXPECT_EQ(get.status, 0);
    EXPECT_EQ(get.out, std::string(c.value) + "\n");
    EXPECT_EQ(m_folder.Names(), "pelmora.ini");  // no temporary file left
}

const SetCase kSetCases[] = {
    {"CreatesANewFile", std::nullopt, "common", "RUN", "Other.exe",
     u"[common]\r\nRUN=Other.exe\r\n", nullptr},
    {"FillsAnEmptyFile", std::string(), "common", "MODE", "0", u"[common]\r\nMODE=0\r\n", nullptr},
    {"ChangesOnlyThatEntry",
     Utf16File(u"; made by hand\r\n[common]\r\nRUN=a.exe\r\nMODE=0\r\n  odd\rline \r\n\r\n"
               u"[doc]\r\nRUN=z.exe\r\n"),
     "common", "RUN", "b.exe",
     u"; made by hand\r\n[common]\r\nRUN=b.exe\r\nMODE=0\r\n  odd\rline \r\n\r\n"
     u"[doc]\r\nRUN=z.exe\r\n",
     nullptr},
    {"AddsTheKeyAtTheEndOfItsSection",
     Utf16File(u"[common]\r\nMODE=0\r\n\r\n[doc]\r\nMODE=2\r\n"), "common", "RUN", "x.exe",
     u"[common]\r\nMODE=0\r\nRUN=x.exe\r\n\r\n[doc]\r\nMODE=2\r\n", nullptr},
    {"AddsTheSectionAtTheEnd", Utf16File(u"[doc]\r\nMODE=2"), "common", "RUN", "x.exe",
     u"[doc]\r\nMODE=2\r\n[common]\r\nRUN=x.exe\r\n", nullptr},
    {"WritesNonAsciiValues", Utf16File(u"[common]\r\nRUN=a.exe\r\n"), "common", "RUN",
     "Ünï 查看器 \xF0\x9F\x98\x80.exe", u"[common]\r\nRUN=Ünï 查看器 \U0001F600.exe\r\n", nullptr},
    {"WritesAnEmptyValue", Utf16File(u"[common]\r\nRUN=a.exe\r\n"), "common", "RUN", "",
     u"[common]\r\nRUN=\r\n", nullptr},
    {"TakesAValueThatBeginsWithADash", Utf16File(u"[common]\r\nMODE=0\r\n"), "common", "MODE",
     "-1", u"[common]\r\nMODE=-1\r\n", nullptr},
    {"TurnsLoneLineFeedsIntoCrLf", Utf16File(u"[common]\nMODE=0\n"), "common", "RUN", "v.exe",
     u"[common]\r\nMODE=0\r\nRUN=v.exe\r\n", "2 line ends were a line feed alone"},
    // Entries that shadow one another, a key in two sections, a second header of a section: the
    // launcher reads each of them as before, so nothing stands in the way.
    {"LeavesEntriesThatShadowOneAnother",
     Utf16File(u"[a]\r\nK=1\r\nXK=2\r\n[b]\r\nK=3\r\n[a]\r\nK=4\r\n"), "b", "K", "5",
     u"[a]\r\nK=1\r\nXK=2\r\n[b]\r\nK=5\r\n[a]\r\nK=4\r\n", nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, SettingAnEntry, ::testing::ValuesIn(kSetCases),
                         CaseName<SetCase>);

// --- set refuses what it cannot keep in the launcher's form ---------------------------------

struct RefusalCase {
    const char* name;
    std::string bytes;
    bool readOnly;
    std::vector<std::string> entry;  // section, key, value
    const char* says;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusingToRewrite : public InATempFolder, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusingToRewrite, LeavesTheFileByteForByte) {
    const RefusalCase& c = GetParam();
    WriteBytes(m_file, c.bytes);
    if (c.readOnly) ::chmod(m_file.c_str(), 0444);
    struct stat before {};
    ::stat(m_file.c_str(), &before);

    std::vector<std::string> args{"set", m_file};
    args.insert(args.end(), c.entry.begin(), c.entry.end());
    const ToolRun run = RunTool(kIni, args);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("the file is left as it was"), std::string::npos) << run.err;
    EXPECT_EQ(ReadBytes(m_file), c.bytes);
    struct stat after {};
    ::stat(m_file.c_str(), &after);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(m_folder.Names(), "pelmora.ini");
}

const RefusalCase kRefusals[] = {
    {"Utf8WithoutAMark", "[common]\r\nRUN=a.exe\r\n", false, {"common", "RUN", "b.exe"},
     "UTF-8 or an 8-bit code page"},
    {"Utf8WithAMark", "\xEF\xBB\xBF[common]\r\nRUN=a.exe\r\n", false, {"common", "RUN", "b.exe"},
     "UTF-8 with a byte-order mark"},
    {"BigEndian", "\xFE\xFF\0[\0c\0]"s, false, {"common", "RUN", "b.exe"},
     "big-endian"},
    {"Utf16WithoutItsMark", "[\0c\0]\0\r\0\n\0"s, false,
     {"common", "RUN", "b.exe"}, "UTF-16LE without its byte-order mark"},
    {"OddSize", Utf16File(u"[common]\r\n") + "R", false, {"common", "RUN", "b.exe"},
     "odd number of bytes"},
    {"ReadOnly", Utf16File(u"[common]\r\nRUN=a.exe\r\n"), true, {"common", "RUN", "b.exe"},
     "read-only"},
    {"AnEarlierMatchWouldHideTheValue", Utf16File(u"[common]\r\nXRUN=a.exe\r\nRUN=b.exe\r\n"),
     false, {"common", "RUN", "c.exe"}, "would read RUN of [common] as \"a.exe\", not as \"c.exe\""},
    {"TheValueWouldChangeAnotherEntry", Utf16File(u"[common]\r\nA=1\r\nMODE=0\r\n"), false,
     {"common", "A", "MODE=2"}, "read MODE of [common] as \"2\" instead of \"0\""},
    {"AZeroUnitWouldHideTheSection", Utf16File(u"[doc]\r\n\0x\r\n"s), false,
     {"common", "RUN", "b.exe"}, "would read RUN of [common] as nothing"},
    {"AnEntryOfAnotherSectionWouldChange",
     Utf16File(u"[a]\r\nK=1\r\n[b]\r\nX=0\r\nK=2\r\n[c]\r\nK=3\r\n"), false,
     {"b", "X", "K=9"}, "read K of [b] as \"9\" instead of \"2\""},
};

INSTANTIATE_TEST_SUITE_P(Cases, RefusingToRewrite, ::testing::ValuesIn(kRefusals),
                         CaseName<RefusalCase>);

TEST_F(InATempFolder, AFailedWriteLeavesTheOldFileWhole) {
    const std::string old = Utf16File(u"[common]\r\nRUN=a.exe\r\nMODE=0\r\n; " +
                                      std::u16string(100, u'x') + u"\r\n");
    WriteBytes(m_file, old);
    // The new file would be as long as the old one; every write past 64 bytes fails.
    const ToolRun run = RunTool(kIni, {"set", m_file, "common", "RUN", "b.exe"}, 64);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot write the new file"), std::string::npos) << run.err;
    EXPECT_EQ(ReadBytes(m_file), old);
    EXPECT_EQ(m_folder.Names(), "pelmora.ini");
}

// A file of thousands of sections and entries, some keys the tails of others: set changes the
// one line, and refuses a change that would make the launcher read an entry far below otherwise.
TEST_F(InATempFolder, SetWeighsEveryEntryOfALargeFile) {
    std::u16string text;
    for (int s = 0; s < 3000; ++s) {
        text += u"[s" + platform::Utf8ToUtf16(std::to_string(s)) + u"]\r\n";
        text += u"A=1\r\nMODE=" + platform::Utf8ToUtf16(std::to_string(s % 4)) +
                u"\r\nKEY=v\r\nXKEY=x\r\n";
    }
    WriteBytes(m_file, Utf16File(text));

    ASSERT_EQ(RunTool(kIni, {"set", m_file, "s1500", "KEY", "w"}).status, 0);
    std::u16string changed = text;
    const std::u16string line = u"[s1500]\r\nA=1\r\nMODE=0\r\nKEY=";
    changed.replace(changed.find(line) + line.size(), 1, u"w");
    EXPECT_EQ(ReadBytes(m_file), Utf16File(changed));

    // In [s2999] "A=MODE=9" would come before "MODE=3", which the launcher would then read as 9.
    const ToolRun refused = RunTool(kIni, {"set", m_file, "s2999", "A", "MODE=9"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("read MODE of [s2999] as \"9\" instead of \"3\""), std::string::npos)
        << refused.err;
    EXPECT_EQ(ReadBytes(m_file), Utf16File(changed));
}

TEST_F(InATempFolder, SetWritesThroughASymbolicLinkAndKeepsIt) {
    WriteBytes(m_folder.Path("real.ini"), Utf16File(u"[common]\r\nRUN=a.exe\r\n"));
    std::filesystem::create_symlink("real.ini", m_file);
    ASSERT_EQ(RunTool(kIni, {"set", m_file, "common", "RUN", "b.exe"}).status, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(m_file));
    EXPECT_EQ(ReadBytes(m_folder.Path("real.ini")), Utf16File(u"[common]\r\nRUN=b.exe\r\n"));
}

// A link another user planted in a folder everyone may write to is not followed, whatever the
// kernel's protected_symlinks says: the file it names is left alone.
TEST_F(InATempFolder, SetRefusesALinkAnotherUserPlanted) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a link of another user needs root";
    const std::string shared = m_folder.Path("shared");
    std::filesystem::create_directory(shared);
    std::filesystem::permissions(shared, std::filesystem::perms::all |
                                             std::filesystem::perms::sticky_bit);
    const std::string victim = m_folder.Path("victim.ini");
    const std::string old = Utf16File(u"[common]\r\nRUN=a.exe\r\n");
    WriteBytes(victim, old);
    const std::string link = shared + "/try.ini";
    std::filesystem::create_symlink(victim, link);
    ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0) << std::strerror(errno);

    const ToolRun run = RunTool(kIni, {"set", link, "common", "RUN", "b.exe"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "pelmora-ini set: " + link + ": the symbolic link " + link +
                           " is in a folder everyone may write to and was made by neither you "
                           "nor the folder's owner, so it is not followed; the file is left as "
                           "it was\n");
    EXPECT_EQ(ReadBytes(victim), old);
}

// A trace named by PELMORA_TRACE that is the settings file would spoil it: pelmora-ini writes no
// trace there, and check names it as a trap, for a settings file alone and beside a launcher.
TEST_F(InATempFolder, CheckNamesATraceIntoTheSettingsFileAsATrap) {
    const std::string launcher = m_folder.Path("pelmora.exe");
    std::filesystem::copy_file(PELMORA_EXE, launcher);
    PutViewer(m_folder.Path("WT6explr.exe"));
    const std::string settings = Utf16File(u"[common]\r\nMODE=0\r\n");
    WriteBytes(m_file, settings);
    const std::string trap =
        "environment: trap: PELMORA_TRACE names this settings file: the launcher writes no trace "
        "into it (a line of JSON would spoil it) and says so on standard error\n";
    ::setenv("PELMORA_TRACE", m_file.c_str(), 1);
    const ToolRun alone = RunTool(kIni, {"check", m_file});
    const ToolRun beside = RunTool(kIni, {"check", launcher});
    ::unsetenv("PELMORA_TRACE");
    for (const ToolRun& run : {alone, beside}) {
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.out.find("\ndisplay mode: 0 (portrait)\n"), std::string::npos) << run.out;
        EXPECT_TRUE(run.out.ends_with("\n" + trap)) << run.out;
        EXPECT_EQ(run.err, "pelmora-ini: cannot write the trace to " + m_file +
                               ": it is the settings file\n");
    }
    EXPECT_EQ(ReadBytes(m_file), settings);

    ::setenv("PELMORA_TRACE", m_folder.Path("trace.jsonl").c_str(), 1);
    const ToolRun elsewhere = RunTool(kIni, {"check", m_file});
    ::unsetenv("PELMORA_TRACE");
    EXPECT_EQ(elsewhere.status, 0) << elsewhere.out;
    EXPECT_EQ(elsewhere.out.find("environment:"), std::string::npos) << elsewhere.out;
}

// Started without standard output or error, the tool's trace never takes their numbers: what
// it prints goes nowhere rather than into the trace.
TEST_F(InATempFolder, PrintsNothingIntoATraceThatTookAClosedStandardDescriptor) {
    WriteBytes(m_file, Utf16File(u"[common]\r\nRUN=a.exe\r\n"));
    const std::string trace = m_folder.Path("trace.jsonl");
    ::setenv("PELMORA_TRACE", trace.c_str(), 1);
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"get", m_file, "common", "RUN"}, {"check", m_file}}) {
        for (const std::vector<int>& closed : std::vector<std::vector<int>>{{1}, {1, 2}}) {
            std::filesystem::remove(trace);
            ToolStart start;
            start.closed = closed;
            RunTool(kIni, args, start);
            const std::vector<std::string> lines = Lines(ReadBytes(trace));
            EXPECT_FALSE(lines.empty()) << args[0];
            for (const std::string& line : lines) EXPECT_EQ(line.rfind("{\"op\":", 0), 0u) << line;
        }
    }
    ::unsetenv("PELMORA_TRACE");
}

// The other name of a hard link would keep the old text while this one got the new: refused,
// both names left as they were.
TEST_F(InATempFolder, SetRefusesAFileOfMoreThanOneName) {
    const std::string old = Utf16File(u"[common]\r\nRUN=a.exe\r\n");
    WriteBytes(m_file, old);
    ASSERT_EQ(::link(m_file.c_str(), m_folder.Path("other.ini").c_str()), 0) << std::strerror(errno);

    const ToolRun run = RunTool(kIni, {"set", m_file, "common", "RUN", "b.exe"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("it has 2 names (hard links)"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("the file is left as it was"), std::string::npos) << run.err;
    EXPECT_EQ(ReadBytes(m_file), old);
    EXPECT_EQ(ReadBytes(m_folder.Path("other.ini")), old);
    EXPECT_EQ(m_folder.Names(), "other.ini pelmora.ini");
}

// An inode flag set as chattr sets it, and cleared again at the end, so that the folder can go.
class InodeFlag {
public:
    InodeFlag(std::string path, int flag) : m_path(std::move(path)), m_flag(flag) {
        m_set = Change(true);
        if (!m_set) m_refused = std::strerror(errno);
    }
    ~InodeFlag() {
        if (m_set) Change(false);
    }
    InodeFlag(const InodeFlag&) = delete;
    InodeFlag& operator=(const InodeFlag&) = delete;

    // Why the flag could not be set (no privilege, or a file system without such flags).
    const std::optional<std::string>& Refused() const { return m_refused; }

private:
    bool Change(bool on) const {
        const int fd = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | m_flag : flags & ~m_flag;
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        const int error = errno;
        ::close(fd);
        errno = error;
        return done;
    }

    std::string m_path;
    int m_flag;
    bool m_set = false;
    std::optional<std::string> m_refused;
};

struct FlagCase {
    const char* name;
    int flag;
    bool onTheFolder;
    const char* says;  // set's reason, with what lifts the flag
    const char* lift;
};

class SettingAFlaggedFile : public InATempFolder, public ::testing::WithParamInterface<FlagCase> {};

// Making the file writable would not help, so set says what would, and nothing is made in the
// folder; check names the flag as the reason the launcher cannot open the file for writing.
TEST_P(SettingAFlaggedFile, SaysWhatLiftsTheFlagAndLeavesEverything) {
    const FlagCase& c = GetParam();
    const std::string folder = m_folder.Path("flagged");
    std::filesystem::create_directory(folder);
    const std::string file = folder + "/pelmora.ini";
    const std::string old = Utf16File(u"[common]\r\nRUN=a.exe\r\n");
    WriteBytes(file, old);
    const InodeFlag flag(c.onTheFolder ? folder : file, c.flag);
    if (flag.Refused()) GTEST_SKIP() << "chattr is refused here: " << *flag.Refused();

    const ToolRun run = RunTool(kIni, {"set", file, "common", "RUN", "b.exe"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("only root lifts that, with " + std::string(c.lift)), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("chmod"), std::string::npos) << run.err;
    EXPECT_EQ(ReadBytes(file), old);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"pelmora.ini"});

    if (c.onTheFolder) return;
    const ToolRun check = RunTool(kIni, {"check", file});
    EXPECT_NE(check.out.find("file: trap: the file cannot be opened for writing, as " +
                             std::string(c.says)),
              std::string::npos)
        << check.out;
}

const FlagCase kFlagCases[] = {
    {"ImmutableFile", FS_IMMUTABLE_FL, false, "it is immutable (chattr +i)", "chattr -i"},
    {"AppendOnlyFile", FS_APPEND_FL, false, "it is append-only (chattr +a)", "chattr -a"},
    {"ImmutableFolder", FS_IMMUTABLE_FL, true, "is immutable (chattr +i)", "chattr -i"},
    {"AppendOnlyFolder", FS_APPEND_FL, true, "is append-only (chattr +a)", "chattr -a"},
};

INSTANTIATE_TEST_SUITE_P(Cases, SettingAFlaggedFile, ::testing::ValuesIn(kFlagCases),
                         CaseName<FlagCase>);

// Writers that run at once: each set reads the file, writes its candidate and renames it over the
// old file. Every set that reports success must be in the file that is left, also when the file
// is made by the first of them.
struct TogetherCase {
    const char* name;
    std::optional<std::string> before;
};

class SettingAtOnce : public InATempFolder, public ::testing::WithParamInterface<TogetherCase> {};

TEST_P(SettingAtOnce, KeepsEveryWriteThatReportedSuccess) {
    if (GetParam().before) WriteBytes(m_file, *GetParam().before);
    constexpr int kWriters = 20;
    std::vector<std::vector<std::string>> sets;
    for (int i = 0; i < kWriters; ++i) {
        sets.push_back({"set", m_file, "common", "K" + std::to_string(i), "v" + std::to_string(i)});
    }
    const std::vector<ToolRun> runs = RunToolsTogether(kIni, sets);

    for (int i = 0; i < kWriters; ++i) {
        EXPECT_EQ(runs[i].status, 0) << "K" << i << ": " << runs[i].err;
        if (runs[i].status != 0) continue;
        const std::u16string key = platform::Utf8ToUtf16("K" + std::to_string(i));
        EXPECT_EQ(LauncherReads(m_file, u"common", key.c_str()),
                  platform::Utf8ToUtf16("v" + std::to_string(i)))
            << "K" << i << " reported success but is not in the file";
    }
    if (GetParam().before) {
        EXPECT_EQ(LauncherReads(m_file, u"common", u"RUN"), u"a.exe");
    }
    EXPECT_TRUE(LauncherFindsSection(m_file, u"common"));
    EXPECT_EQ(m_folder.Names(), "pelmora.ini");
}

const TogetherCase kTogetherCases[] = {
    {"OnAFileThatIsThere", Utf16File(u"[common]\r\nRUN=a.exe\r\n")},
    {"OnAFileTheyCreate", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Cases, SettingAtOnce, ::testing::ValuesIn(kTogetherCases),
                         CaseName<TogetherCase>);

// --- get --------------------------------------------------------------------------------------

struct GetCase {
    const char* name;
    std::optional<std::string> bytes;
    int status;
    const char* out;
};
void PrintTo(const GetCase& c, std::ostream* os) { *os << c.name; }

class GettingAValue : public InATempFolder, public ::testing::WithParamInterface<GetCase> {};

TEST_P(GettingAValue, PrintsWhatTheLaunchersReaderFinds) {
    const GetCase& c = GetParam();
    if (c.bytes) WriteBytes(m_file, *c.bytes);
    const ToolRun run = RunTool(kIni, {"get", m_file, "common", "RUN"});
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err.empty(), c.status == 0) << run.err;
}

const GetCase kGetCases[] = {
    {"TheTailOfALongerKey", Utf16File(u"[common]\r\nXRUN=a.exe\r\nRUN=b.exe\r\n"), 0, "a.exe\n"},
    {"ACarriageReturnThatStays", Utf16File(u"[common]\r\nRUN=a\r\r\n"), 0, "a\r\n"},
    {"AnEmptyValue", Utf16File(u"[common]\r\nRUN=\r\n"), 0, "\n"},
    {"NonAsciiAsUtf8", Utf16File(u"[common]\r\nRUN=查看器.exe"), 0, "查看器.exe\n"},
    {"LineFeedsAlone", Utf16File(u"[common]\nRUN=a.exe\n"), 0, "a.exe\n"},
    {"NoMark", "[common]\r\nRUN=a.exe\r\n", 1, ""},
    {"NoSuchKey", Utf16File(u"[common]\r\nMODE=0\r\n"), 1, ""},
    {"KeyInAnotherCase", Utf16File(u"[common]\r\nrun=a.exe\r\n"), 1, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, GettingAValue, ::testing::ValuesIn(kGetCases), CaseName<GetCase>);

// --- check ------------------------------------------------------------------------------------

struct Said {
    const char* where;  // "line 2: trap", "file: note", ...
    const char* about;  // a phrase of the finding
};

struct CheckCase {
    const char* name;
    std::string bytes;
    mode_t permissions;
    int status;
    const char* viewer;
    const char* mode;
    std::vector<Said> findings;
};
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class CheckingAFile : public InATempFolder, public ::testing::WithParamInterface<CheckCase> {};

// The lines of the report that name a line or the file: the findings.
std::vector<std::string> Findings(const std::string& out) {
    std::vector<std::string> found;
    for (const std::string& line : Lines(out)) {
        if (line.starts_with("line ") || line.starts_with("file: ") ||
            line.starts_with("viewer: trap: ")) {
            found.push_back(line);
        }
    }
    return found;
}

TEST_P(CheckingAFile, NamesEachTrapWithItsLine) {
    const CheckCase& c = GetParam();
    WriteBytes(m_file, c.bytes);
    ::chmod(m_file.c_str(), c.permissions);
    // The viewer the launcher reads is there, so only the file's own traps are found.
    PutViewer(m_folder.Path(c.viewer));

    const ToolRun run = RunTool(kIni, {"check", m_file});
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_NE(run.out.find("settings file: " + m_file + "\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(std::string("viewer: \"") + c.viewer + "\"\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(std::string("display mode: ") + c.mode + "\n"), std::string::npos)
        << run.out;
    const std::vector<std::string> found = Findings(run.out);
    ASSERT_EQ(found.size(), c.findings.size()) << run.out;
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_TRUE(found[i].starts_with(std::string(c.findings[i].where) + ": ")) << found[i];
        EXPECT_NE(found[i].find(c.findings[i].about), std::string::npos) << found[i];
    }
}

const CheckCase kCheckCases[] = {
    {"APlainFile", Utf16File(u"[common]\r\nRUN=Other.exe\r\nMODE=0\r\n\r\n[doc]\r\nMODE=2\r\n"),
     0644, 0, "Other.exe", "0 (portrait)", {}},
    {"NoByteOrderMark", "[common]\r\nRUN=Other.exe\r\n", 0644, 1, "WT6explr.exe",
     "2 (landscape)", {{"line 1: trap", "UTF-8 or an 8-bit code page"}}},
    {"BigEndian", "\xFE\xFF\0[\0c\0o\0m\0m\0o\0n\0]\0\r\0\n\0M\0O\0D\0E\0=\0\x30"s, 0644, 1,
     "WT6explr.exe", "2 (landscape)", {{"line 1: trap", "big-endian"}}},
    {"LineFeedsAlone", Utf16File(u"[common]\nRUN=Other.exe\nMODE=0\n"), 0644, 1, "WT6explr.exe",
     "0 (portrait)", {{"line 1: trap", "line feed alone"}}},
    {"ReadOnly", Utf16File(u"[common]\r\nRUN=Other.exe\r\nMODE=0\r\n"), 0444, 1, "WT6explr.exe",
     "0 (portrait)", {{"file: trap", "read-only"}}},
    {"SpacesInTheHeader", Utf16File(u"[ common ]\r\nMODE=0\r\n"), 0644, 1, "WT6explr.exe",
     "2 (landscape)", {{"line 1: trap", "spaces inside the brackets"}}},
    {"SpaceAfterTheHeader", Utf16File(u"[common] \r\nMODE=0\r\n"), 0644, 1, "WT6explr.exe",
     "2 (landscape)", {{"line 1: trap", "spaces after the closing bracket"}}},
    {"TextBeforeTheHeader", Utf16File(u"\uFEFF[common]\r\nMODE=0\r\n"), 0644, 1, "WT6explr.exe",
     "2 (landscape)", {{"line 1: trap", "second byte-order mark"}}},
    {"HeaderInAnotherCase", Utf16File(u"[Common]\r\nMODE=0\r\n"), 0644, 1, "WT6explr.exe",
     "2 (landscape)", {{"line 1: trap", "another case"}}},
    {"TheTailOfALongerKey", Utf16File(u"[common]\r\nXRUN=a.exe\r\nRUN=b.exe\r\n"), 0644, 1,
     "a.exe", "2 (landscape)", {{"line 2: trap", "longer key XRUN"}}},
    {"AKeyBehindASemicolon", Utf16File(u"[common]\r\n;MODE=0\r\nMODE=2\r\n"), 0644, 1, "WT6explr.exe",
     "0 (portrait)", {{"line 2: trap", "looks like a comment"}}},
    {"AKeyInsideAValue", Utf16File(u"[common]\r\nOTHER=RUN=a.exe\r\nRUN=b.exe\r\n"), 0644, 1,
     "a.exe", "2 (landscape)", {{"line 2: trap", "inside the value of OTHER"}}},
    {"ASpaceBeforeTheEqualsSign", Utf16File(u"[common]\r\nRUN =a.exe\r\n"), 0644, 1,
     "WT6explr.exe", "2 (landscape)", {{"line 2: trap", "a space stands before the equals sign"}}},
    {"SpaceAtTheEndOfTheValue", Utf16File(u"[common]\r\nRUN=a.exe \r\n"), 0644, 1, "a.exe ",
     "2 (landscape)", {{"line 2: trap", "white space at its start or end"}}},
    {"AKeyBelowABracketLine", Utf16File(u"[common]\r\nMODE=0\r\n[note\r\nRUN=b.exe\r\n"), 0644,
     1, "WT6explr.exe", "0 (portrait)", {{"line 3: trap", "begins with an opening bracket"}}},
    {"ASecondHeader",
     Utf16File(u"[common]\r\nMODE=0\r\n[doc]\r\nMODE=2\r\n[common]\r\nRUN=b.exe\r\n"), 0644, 1,
     "WT6explr.exe", "0 (portrait)", {{"line 5: trap", "second header of [common]"}}},
    {"ModeNotANumber", Utf16File(u"[common]\r\nMODE=abc\r\n"), 0644, 1, "WT6explr.exe",
     "0 (portrait)", {{"line 2: trap", "not a number"}}},
    {"ModeOutOfRange", Utf16File(u"[common]\r\nMODE=7\r\n"), 0644, 0, "WT6explr.exe",
     "2 (landscape)", {{"line 2: note", "outside 0 to 3"}}},
    {"AZeroUnitHidingTheRest", Utf16File(u"[common]\r\nMODE=0\r\n\0RUN=b.exe\r\n"s),
     0644, 1, "WT6explr.exe", "0 (portrait)", {{"line 3: trap", "zero unit"}}},
    {"TwoTrapsAtOnce", Utf16File(u"[common]\nXRUN=a.exe\nRUN=b.exe\nMODE=x\n"), 0644, 1,
     "WT6explr.exe", "0 (portrait)",
     {{"line 1: trap", "line feed alone"}, {"line 2: note", "longer key XRUN"},
      {"line 4: trap", "not a number"}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, CheckingAFile, ::testing::ValuesIn(kCheckCases),
                         CaseName<CheckCase>);

TEST_F(InATempFolder, CheckFindsTheSettingsBesideTheLaunchersExecutable) {
    const std::string launcher = m_folder.Path("pelmora.exe");
    std::filesystem::copy_file(PELMORA_EXE, launcher);
    PutViewer(m_folder.Path("WT6explr.exe"));
    PutViewer(m_folder.Path("Other.exe"));
    const ToolRun alone = RunTool(kIni, {"check", launcher});
    EXPECT_EQ(alone.status, 0);
    EXPECT_EQ(alone.out, "executable: " + launcher + "\nsettings file: " + m_file +
                             " (absent)\nviewer: \"WT6explr.exe\"\ndisplay mode: 2 (landscape)\n"
                             "viewer file: " + m_folder.Path("WT6explr.exe") + "\n");

    WriteBytes(m_file, Utf16File(u"[common]\r\nRUN=Other.exe\r\nMODE=0\r\n"));
    const ToolRun beside = RunTool(kIni, {"check", launcher});
    EXPECT_EQ(beside.status, 0);
    EXPECT_EQ(beside.out, "executable: " + launcher + "\nsettings file: " + m_file +
                              "\nviewer: \"Other.exe\"\ndisplay mode: 0 (portrait)\n"
                              "viewer file: " + m_folder.Path("Other.exe") + "\n");
}

// Whether a file is an executable shows in its first bytes: a large one is never read whole.
// The count is the whole process's, a sanitizer runtime's reads of its own memory map included,
// so the bound is far below the file's 4 MiB rather than near the bytes check needs.
TEST_F(InATempFolder, CheckReadsOnlyTheStartOfAnExecutable) {
    const std::string launcher = m_folder.Path("pelmora.exe");
    WriteBytes(launcher, "MZ" + std::string(4 << 20, '\x90'));
    PutViewer(m_folder.Path("WT6explr.exe"));
    const ToolRun run = RunTool(kIni, {"check", launcher});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "executable: " + launcher + "\nsettings file: " + m_file +
                           " (absent)\nviewer: \"WT6explr.exe\"\ndisplay mode: 2 (landscape)\n"
                           "viewer file: " + m_folder.Path("WT6explr.exe") + "\n");
    if (!run.bytesRead) GTEST_SKIP() << "this system does not count the bytes a process reads";
    EXPECT_LT(*run.bytesRead, 1u << 20);
}

// --- check and the viewer ------------------------------------------------------------------------

struct ViewerCase {
    const char* name;
    const char16_t* settings;  // the text of the settings file beside the launcher; null: none
    void (*place)(const TempFolder& folder);
    const char* viewerFile;  // where the launcher looks for the viewer, in the folder
    const char* says;        // why it cannot start it, or null when it can
};

class CheckingTheViewer : public InATempFolder, public ::testing::WithParamInterface<ViewerCase> {};

// check says the viewer cannot be started exactly when the launcher, run in the same folder,
// starts none, and names the path the launcher names. A settings file checked alone is judged
// for a launcher beside it, with the same outcome.
TEST_P(CheckingTheViewer, SaysWhatTheLauncherFindsWhereItLooks) {
    const ViewerCase& c = GetParam();
    const std::string launcher = m_folder.Path("pelmora.exe");
    std::filesystem::copy_file(PELMORA_EXE, launcher);
    if (c.settings != nullptr) WriteBytes(m_file, Utf16File(c.settings));
    c.place(m_folder);
    const std::string viewer = m_folder.Path(c.viewerFile);

    const ToolRun check = RunTool(kIni, {"check", launcher});
    EXPECT_NE(check.out.find("\nviewer file: " + viewer + "\n"), std::string::npos) << check.out;
    const ToolRun launch = RunTool(launcher, {});
    if (c.says == nullptr) {
        EXPECT_EQ(check.status, 0) << check.out;
        EXPECT_EQ(check.out.find("trap"), std::string::npos) << check.out;
        EXPECT_EQ(launch.status, 0) << launch.err;
    } else {
        const std::string trap = "viewer: trap: " + viewer + ": " + c.says;
        EXPECT_EQ(check.status, 1) << check.out;
        EXPECT_NE(check.out.find(trap), std::string::npos) << check.out;
        EXPECT_EQ(launch.status, 1) << launch.err;
        const std::u16string named = platform::DevicePathFromHost(viewer);
        EXPECT_TRUE(launch.err.starts_with("pelmora: cannot start the viewer " +
                                           platform::Utf16ToUtf8(named) + ": "))
            << launch.err;
    }

    if (c.settings == nullptr) return;
    const ToolRun alone = RunTool(kIni, {"check", m_file});
    EXPECT_EQ(alone.status, check.status) << alone.out;
    EXPECT_NE(alone.out.find("\nviewer file: " + viewer + " (for a launcher beside the settings "
                             "file)\n"),
              std::string::npos)
        << alone.out;
    if (c.says != nullptr) {
        EXPECT_NE(alone.out.find("viewer: trap: " + viewer + ": " + c.says), std::string::npos)
            << alone.out;
    }
}

const ViewerCase kViewerCases[] = {
    {"TheDefaultViewer", nullptr, [](const TempFolder& f) { PutViewer(f.Path("WT6explr.exe")); },
     "WT6explr.exe", nullptr},
    {"NoDefaultViewer", nullptr, [](const TempFolder&) {}, "WT6explr.exe",
     "there is no such file"},
    {"AViewerInASubfolder", u"[common]\r\nRUN=Sub\\V.exe\r\n",
     [](const TempFolder& f) {
         std::filesystem::create_directory(f.Path("Sub"));
         PutViewer(f.Path("Sub/V.exe"));
     },
     "Sub/V.exe", nullptr},
    {"NoSuchSubfolder", u"[common]\r\nRUN=Sub\\V.exe\r\n", [](const TempFolder&) {},
     "Sub/V.exe", "there is no such folder"},
    {"NotExecutable", u"[common]\r\nRUN=V.exe\r\n",
     [](const TempFolder& f) { WriteBytes(f.Path("V.exe"), "#!/bin/sh\n"); }, "V.exe",
     "it may not be run"},
    {"AFolder", u"[common]\r\nRUN=V.exe\r\n",
     [](const TempFolder& f) { std::filesystem::create_directory(f.Path("V.exe")); }, "V.exe",
     "it is a folder"},
    {"AFifo", u"[common]\r\nRUN=V.exe\r\n",
     [](const TempFolder& f) { ASSERT_EQ(::mkfifo(f.Path("V.exe").c_str(), 0755), 0); }, "V.exe",
     "it is a FIFO (named pipe), not a program"},
    // An empty name leaves the launcher's folder itself as the viewer's path.
    {"AnEmptyName", u"[common]\r\nRUN=\r\n", [](const TempFolder&) {}, "", "it is a folder"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CheckingTheViewer, ::testing::ValuesIn(kViewerCases),
                         CaseName<ViewerCase>);

// A viewer installed on the system, named by its full path, is looked for in the launcher's
// folder and not found; check names the way, and the way works: a link to it beside a copy of
// the launcher, named in RUN. A real program of the system stands for the installed viewer.
TEST_F(InATempFolder, AnInstalledViewerRunsThroughALinkBesideACopyOfTheLauncher) {
    const std::string installed = "/bin/echo";
    ASSERT_EQ(::access(installed.c_str(), X_OK), 0) << installed;
    const std::string launcher = m_folder.Path("pelmora.exe");
    std::filesystem::copy_file(PELMORA_EXE, launcher);
    const std::string document = "年度 報告/My Report 報告.pdf";

    ASSERT_EQ(RunTool(kIni, {"set", m_file, "common", "RUN", installed}).status, 0);
    const ToolRun check = RunTool(kIni, {"check", launcher});
    EXPECT_EQ(check.status, 1) << check.out;
    EXPECT_NE(check.out.find("; RUN is a full path, and the launcher looks for its viewer only in "
                             "its own folder: copy the launcher into a folder of your own, put a "
                             "link to the viewer beside it (ln -s /bin/echo FOLDER/echo) and set "
                             "RUN=echo in the settings file beside the copy\n"),
              std::string::npos)
        << check.out;
    const ToolRun failed = RunTool(launcher, {document});
    EXPECT_EQ(failed.status, 1) << failed.err;
    EXPECT_NE(failed.err.find(": no such folder"), std::string::npos) << failed.err;

    std::filesystem::create_symlink(installed, m_folder.Path("echo"));
    ASSERT_EQ(RunTool(kIni, {"set", m_file, "common", "RUN", "echo"}).status, 0);
    const ToolRun fixed = RunTool(kIni, {"check", launcher});
    EXPECT_EQ(fixed.status, 0) << fixed.out;
    const ToolRun launch = RunTool(launcher, {document});
    EXPECT_EQ(launch.status, 0) << launch.err;
    EXPECT_EQ(launch.out, document + "\n");
    EXPECT_EQ(launch.err, "");
}

// The launcher takes no folder from a path of 150 characters or more, which may have been cut
// short: it starts no viewer even when one is there.
TEST_F(InATempFolder, CheckSaysTheLauncherFindsNoFolderInALongPath) {
    const std::string folder = m_folder.Path(std::string(150, 'd'));
    std::filesystem::create_directory(folder);
    const std::string launcher = folder + "/pelmora.exe";
    std::filesystem::copy_file(PELMORA_EXE, launcher);
    PutViewer(folder + "/WT6explr.exe");
    WriteBytes(folder + "/pelmora.ini", Utf16File(u"[common]\r\nMODE=0\r\n"));

    for (const std::string& checked : {launcher, folder + "/pelmora.ini"}) {
        const ToolRun check = RunTool(kIni, {"check", checked});
        EXPECT_EQ(check.status, 1) << check.out;
        EXPECT_NE(check.out.find("viewer: trap: the launcher finds no folder of its own"),
                  std::string::npos)
            << check.out;
    }
    const ToolRun launch = RunTool(launcher, {});
    EXPECT_EQ(launch.status, 1);
    EXPECT_NE(launch.err.find("the launcher's own folder was not found"), std::string::npos)
        << launch.err;
}

// --- files the launcher cannot read ------------------------------------------------------------

// --- show ---------------------------------------------------------------------------------------

struct ShowCase {
    const char* name;
    std::string bytes;
    const char* out;
    int status;
    const char* note;  // a part of what is said on standard error; null: nothing is
};

class ShowingAFile : public InATempFolder, public ::testing::WithParamInterface<ShowCase> {};

// show prints the text a reader and diff can take, and says on standard error whatever that
// text does not show.
TEST_P(ShowingAFile, PrintsItsTextAsUtf8AndSaysWhatTheTextHides) {
    const ShowCase& c = GetParam();
    WriteBytes(m_file, c.bytes);
    const ToolRun show = RunTool(kIni, {"show", m_file});
    EXPECT_EQ(show.status, c.status) << show.err;
    EXPECT_EQ(show.out, c.out);
    if (c.note == nullptr) {
        EXPECT_EQ(show.err, "");
    } else {
        EXPECT_TRUE(show.err.starts_with("pelmora-ini show: " + m_file + ": ")) << show.err;
        EXPECT_NE(show.err.find(c.note), std::string::npos) << show.err;
    }
}

const ShowCase kShowCases[] = {
    {"TheLaunchersForm", Utf16File(u"; 注释\r\n[common]\r\nRUN=年度 報告.exe\r\nMODE=0\r\n"),
     "; 注释\n[common]\nRUN=年度 報告.exe\nMODE=0\n", 0, nullptr},
    {"ALastLineWithoutItsEnd", Utf16File(u"[common]\r\nMODE=0"), "[common]\nMODE=0", 0, nullptr},
    {"AnEmptyFile", "", "", 0, nullptr},
    {"ALineFeedAlone", Utf16File(u"[common]\nRUN=a.exe\r\n"), "[common]\nRUN=a.exe\n", 1,
     "line 1 ends in a line feed alone"},
    {"ACharacterBeyondTheFirstPlane", Utf16File(u"RUN=\U0001F4C4.exe\r\n"), "RUN=\xF0\x9F\x93\x84.exe\n", 0, nullptr},
    {"AnUnpairedSurrogate", Utf16File(std::u16string(u"RUN=a") + char16_t{0xD800} + u"\r\n"),
     "RUN=a\xEF\xBF\xBD\n", 1, "line 1: 1 unpaired surrogate(s), shown as U+FFFD"},
    {"Utf8WithoutAMark", "[common]\r\nRUN=é.exe\r\n", "[common]\nRUN=é.exe\n", 1,
     "the launcher reads settings only from UTF-16LE with the byte-order mark FF FE"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ShowingAFile, ::testing::ValuesIn(kShowCases),
                         CaseName<ShowCase>);

struct UnreadableCase {
    const char* name;
    void (*make)(const std::string& path);
    bool absent;  // beside an executable, the launcher takes it for no file at all
    const char* says;
};

class AnUnreadableFile : public InATempFolder,
                         public ::testing::WithParamInterface<UnreadableCase> {};

// get, check and show say what stands at the path, with status 2, and check finds it by stat alone: a
// FIFO opened to find out would hold the check until a writer came.
TEST_P(AnUnreadableFile, IsSaidForWhatItIs) {
    const UnreadableCase& c = GetParam();
    c.make(m_file);
    for (const std::string command : {"get", "check", "show"}) {
        std::vector<std::string> args{command, m_file};
        if (command == "get") args.insert(args.end(), {"common", "RUN"});
        const ToolRun run = RunTool(kIni, args);
        EXPECT_EQ(run.status, 2) << command << ": " << run.err;
        EXPECT_EQ(run.out, "") << command;
        EXPECT_TRUE(run.err.starts_with("pelmora-ini " + command + ": " + m_file + ": " + c.says))
            << command << ": " << run.err;
    }

    const std::string launcher = m_folder.Path("pelmora.exe");
    WriteBytes(launcher, "MZ");
    PutViewer(m_folder.Path("WT6explr.exe"));
    const ToolRun beside = RunTool(kIni, {"check", launcher});
    EXPECT_EQ(beside.status, c.absent ? 0 : 2) << beside.err;
    if (c.absent) {
        EXPECT_NE(beside.out.find("settings file: " + m_file + " (absent)\n"), std::string::npos)
            << beside.out;
    } else {
        EXPECT_TRUE(beside.err.starts_with("pelmora-ini check: " + m_file + ": " + c.says))
            << beside.err;
    }
}

const UnreadableCase kUnreadable[] = {
    {"NoFile", [](const std::string&) {}, true, "there is no such file"},
    {"ALinkToNothing", [](const std::string& p) { std::filesystem::create_symlink("absent", p); },
     true, "it is a symbolic link to nothing"},
    {"AFolder", [](const std::string& p) { std::filesystem::create_directory(p); }, false,
     "it is a folder, not a regular file"},
    {"AFifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, false,
     "it is a FIFO (named pipe), not a regular file"},
    {"ADevice", [](const std::string& p) { std::filesystem::create_symlink("/dev/null", p); },
     false, "it is a character device, not a regular file"},
    // Unreadable for every user, root included, as the launcher's file services judge it.
    {"NoReadPermission",
     [](const std::string& p) {
         WriteBytes(p, Utf16File(u"[common]\r\nRUN=a.exe\r\n"));
         ::chmod(p.c_str(), 0200);
     },
     false, "no read permission"},
};

INSTANTIATE_TEST_SUITE_P(Cases, AnUnreadableFile, ::testing::ValuesIn(kUnreadable),
                         CaseName<UnreadableCase>);

// --- the command line -------------------------------------------------------------------------

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* begins;  // standard output for help, standard error otherwise
};
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class UsingTheCommandLine : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsingTheCommandLine, HelpsOrSaysInOneLineWhatIsWrong) {
    const UsageCase& c = GetParam();
    const ToolRun run = RunTool(kIni, c.args);
    EXPECT_EQ(run.status, c.status);
    const std::string& said = c.status == 0 ? run.out : run.err;
    EXPECT_TRUE(said.starts_with(c.begins)) << said;
    if (c.status != 0) {
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
    }
}

const UsageCase kUsageCases[] = {
    {"ToolHelp", {"--help"}, 0, "usage: pelmora-ini COMMAND"},
    {"GetHelp", {"get", "--help"}, 0, "usage: pelmora-ini get FILE SECTION KEY\n"},
    {"SetHelp", {"set", "-h"}, 0, "usage: pelmora-ini set FILE SECTION KEY VALUE\n"},
    {"CheckHelp", {"check", "--help"}, 0, "usage: pelmora-ini check FILE\n"},
    {"ShowHelp", {"show", "--help"}, 0, "usage: pelmora-ini show FILE\n"},
    {"Version", {"--version"}, 0, "pelmora-ini " PELMORA_VERSION "\n"},
    {"NoCommand", {}, 2, "pelmora-ini: a command is missing"},
    {"UnknownCommand", {"frob", "x"}, 2, "pelmora-ini: unknown command 'frob'"},
    {"GetWithoutKey", {"get", "f.ini", "common"}, 2, "pelmora-ini: get expects FILE SECTION KEY"},
    {"SetWithoutValue", {"set", "f.ini", "common", "RUN"}, 2, "pelmora-ini: set expects"},
    {"CheckWithTwoFiles", {"check", "a.ini", "b.ini"}, 2, "pelmora-ini: check expects FILE"},
    {"SetWithALineBreak", {"set", "f.ini", "common", "RUN", "a\nb"}, 2,
     "pelmora-ini set: a value cannot hold a line break"},
    {"SetWithAnEmptyKey", {"set", "f.ini", "common", "", "a"}, 2,
     "pelmora-ini set: the section and the key must not be empty"},
};

INSTANTIATE_TEST_SUITE_P(Cases, UsingTheCommandLine, ::testing::ValuesIn(kUsageCases),
                         CaseName<UsageCase>);

}  // namespace
