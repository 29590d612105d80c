// The launcher's settings on the recording fake: where the file is found, what a load takes
// from it, and the display mode of a launch.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/events.h"
#include "platform/fake/fake_backend.h"
#include "platform/seam.h"
#include "settings/launch_settings.h"

namespace {

using platform::Event;
namespace ev = platform::events;

// Three groups of tests exercise the settings code through free functions that take no platform
// argument, so a FakePlatform has to be alive before they are called. The first derives the
// settings path from the module path, the second loads one file text per table row and compares
// the decoded fields, and the third checks the file opens and what survives from one load to the
// next. The loading tests store a viewer name beforehand, because a load overwrites just what the
// file supplies.
std::string Name(const char* name) { return name; }

// --- The settings file's path -----------------------------------------------------------------

struct PathCase {
    const char* name;
    std::u16string module;
    // The failing query is paired with a usable path in its row, so an empty result there can come
    // from the failure alone.
    bool moduleFails;
    std::u16string want;  // empty: no path, result 0
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

// A module path of the given length in characters, ending in ".exe".
std::u16string PathOfLength(std::size_t length) {
    // The backslash and the extension take five characters, so a length of 259 gets 254 letters
    // between them. A length below 5 would wrap round, since the subtraction is unsigned.
    return u"\\" + std::u16string(length - 5, u'a') + u".exe";
}

// The replacement counts characters and does not look for a dot: README loses DME and becomes
// REAini, and a.ex becomes aini. At least one character must remain in front, so abc gives no
// path. At the upper end 259 characters and the terminating zero fill the 260-character buffer,
// and 260 characters are already refused as cut.
const PathCase kPathCases[] = {
    {"Executable", u"\\Apps\\launch.exe", false, u"\\Apps\\launch.ini"},
    {"OtherExtension", u"\\Apps\\launch.bin", false, u"\\Apps\\launch.ini"},
    {"NoExtension", u"\\Apps\\README", false, u"\\Apps\\REAini"},
    {"NonAscii", u"\\程序\\启动.exe", false, u"\\程序\\启动.ini"},
    {"FourCharacters", u"a.ex", false, u"aini"},
    {"ThreeCharacters", u"abc", false, u""},
    {"Empty", u"", false, u""},
    {"QueryFails", u"\\Apps\\launch.exe", true, u""},
    {"LongestThatFits", PathOfLength(258), false, PathOfLength(258).substr(0, 255) + u"ini"},
    {"FillsTheBuffer", PathOfLength(259), false, PathOfLength(259).substr(0, 256) + u"ini"},
    {"OneTooLong", PathOfLength(260), false, u""},
    {"CutShort", PathOfLength(300), false, u""},
};

class FindingTheSettingsFile : public ::testing::TestWithParam<PathCase> {};

TEST_P(FindingTheSettingsFile, ReplacesTheLastThreeCharactersOfTheExecutablesPath) {
    const PathCase& c = GetParam();
    platform::FakePlatform fake;
    fake->modulePath = c.module;
    fake->moduleFails = c.moduleFails;

    // The string starts with a marker, so a failure that emptied or half wrote it would show; the
    // function has to leave it alone when it returns 0.
    std::u16string path = u"untouched";
    EXPECT_EQ(GetSettingsFilePath(&path), c.want.size());
    EXPECT_EQ(path, c.want.empty() ? u"untouched" : c.want);
    // One query, into the 260-character buffer.
    ASSERT_EQ(fake.calls.size(), 1u);
    EXPECT_EQ(fake.calls[0].op, "module.fileName");
    EXPECT_EQ(fake.calls[0].Field("capacity"), platform::TraceValue(260));
}

INSTANTIATE_TEST_SUITE_P(Cases, FindingTheSettingsFile, ::testing::ValuesIn(kPathCases),
                         [](const auto& row) { return Name(row.param.name); });

// --- A load -----------------------------------------------------------------------------------

constexpr char16_t kModule[] = u"\\Apps\\Launcher\\launch.exe";
constexpr char16_t kSettingsPath[] = u"\\Apps\\Launcher\\launch.ini";
constexpr char16_t kDefaultViewer[] = u"WT6explr.exe";

struct LoadCase {
    const char* name;
    std::u16string text;
    bool present;  // whether there is a settings file at all
    bool byteOrderMark;
    bool readOnly;
    std::u16string viewer;
    // GetLaunchDisplayMode's answer, kept apart from the fields below because a common value of 4
    // is answered with 2.
    DisplayMode mode;
    std::int32_t common, doc, ppt, xls;  // the decoded MODE fields
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

LoadCase Crlf(const char* name, const std::u16string& mode, DisplayMode want, std::int32_t common) {
    return {name, u"[common]\r\nRUN=Other.exe\r\nMODE=" + mode + u"\r\n", true, true, false,
            u"Other.exe", want, common, 2, 2, 2};
}

const std::u16string kUsual = u"[common]\r\nRUN=Other.exe\r\nMODE=0\r\n";
const std::u16string kUsualLf = u"[common]\nRUN=Other.exe\nMODE=0\n";

// MODE 0 and 1 decode to 0, 2 to 2, 3 to 4 and the other numbers to 2; 4294967296 gives 2 too,
// where a 32-bit wrap would give 0. Text without digits counts as 0, but an absent key leaves the
// 2 of a fresh object. With bare line feeds or a read-only file the [common] section test fails
// and RUN is skipped, yet MODE is still read. Without the byte order mark nothing is taken.
const LoadCase kLoadCases[] = {
    {"NoFile", u"", false, true, false, kDefaultViewer, 2, 2, 2, 2, 2},
    Crlf("ModeZero", u"0", 0, 0),
    Crlf("ModeOne", u"1", 0, 0),
    Crlf("ModeTwo", u"2", 2, 2),
    Crlf("ModeThree", u"3", 2, 4),
    Crlf("ModeThreeAfterSpaces", u"  3", 2, 4),
    Crlf("ModeNegative", u"-1", 2, 2),
    Crlf("ModeFour", u"4", 2, 2),
    Crlf("ModeSeven", u"7", 2, 2),
    Crlf("ModeBeyondTheRange", u"4294967296", 2, 2),
    Crlf("ModeWithoutDigits", u"abc", 0, 0),
    Crlf("ModeEmpty", u"", 0, 0),
    {"NoModeUnderCommon", u"[common]\r\nRUN=Other.exe\r\n[doc]\r\nMODE=0\r\n", true, true, false,
     u"Other.exe", 2, 2, 0, 2, 2},
    {"OtherSectionsDecoded", u"[doc]\r\nMODE=1\r\n[ppt]\r\nMODE=3\r\n[xls]\r\nMODE=9\r\n", true,
     true, false, kDefaultViewer, 2, 2, 0, 4, 2},
    {"LineFeedsAlone", kUsualLf, true, true, false, kDefaultViewer, 0, 0, 2, 2, 2},
    {"ReadOnly", kUsual, true, true, true, kDefaultViewer, 0, 0, 2, 2, 2},
    {"NoByteOrderMark", kUsual, true, false, false, kDefaultViewer, 2, 2, 2, 2, 2},
    {"EmptyRun", u"[common]\r\nRUN=\r\n", true, true, false, u"", 2, 2, 2, 2, 2},
    {"RunWithAFolder", u"[common]\r\nRUN=Sub\\Viewer.exe\r\n", true, true, false,
     u"Sub\\Viewer.exe", 2, 2, 2, 2, 2},
};

class LoadingTheSettings : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadingTheSettings, TakesWhatTheFileSuppliesAndKeepsTheRest) {
    const LoadCase& c = GetParam();
    platform::FakePlatform fake;
    fake->modulePath = kModule;
    if (c.present) {
        auto& file = fake->files[kSettingsPath];
        file.bytes = platform::Utf16FileBytes(c.text, c.byteOrderMark);
        file.readOnly = c.readOnly;
    }

    CLaunchSettings settings;
    settings.m_viewerName = kDefaultViewer;
    LoadLaunchSettings(&settings);

    EXPECT_EQ(settings.m_viewerName, c.viewer);
    EXPECT_EQ(GetLaunchDisplayMode(settings), c.mode);
    EXPECT_EQ(settings.m_commonMode, c.common);
    EXPECT_EQ(settings.m_docMode, c.doc);
    EXPECT_EQ(settings.m_pptMode, c.ppt);
    EXPECT_EQ(settings.m_xlsMode, c.xls);
    // Both counts must be back at zero in the failing rows as well, so no early return may keep a
    // buffer or an open file.
    EXPECT_EQ(fake->LiveAllocations(), 0u);
    EXPECT_EQ(fake->OpenFiles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadingTheSettings, ::testing::ValuesIn(kLoadCases),
                         [](const auto& row) { return Name(row.param.name); });

class ReadingTheSettingsFile : public ::testing::Test {
protected:
    platform::FakePlatform fake;
    CLaunchSettings settings;

    void SetUp() override {
        fake->modulePath = kModule;
        settings.m_viewerName = kDefaultViewer;
    }

    // The access of every open the load asked for, in order.
    std::vector<std::int64_t> OpenAccesses() {
        std::vector<std::int64_t> out;
        for (const Event& e : fake.calls) {
            if (e.op == "file.open") out.push_back(e.Field("access").number);
        }
        return out;
    }
};

constexpr std::int64_t kRead = platform::GENERIC_READ;
constexpr std::int64_t kReadWrite = platform::GENERIC_READ | platform::GENERIC_WRITE;

TEST_F(ReadingTheSettingsFile, AsksForRunOnlyOnceTheSectionIsFound) {
    fake->AddTextFile(kSettingsPath, kUsual);
    LoadLaunchSettings(&settings);
    // The section probe with write access, RUN, then MODE of the four sections.
    EXPECT_EQ(OpenAccesses(), (std::vector<std::int64_t>{kReadWrite, kRead, kRead, kRead, kRead,
                                                         kRead}));

    fake.calls.clear();
    // The write access of the section probe is now refused, so RUN drops out and five opens remain
    // of the six: the probe and the four MODE reads.
    fake->files[kSettingsPath].readOnly = true;
    LoadLaunchSettings(&settings);
    EXPECT_EQ(OpenAccesses(), (std::vector<std::int64_t>{kReadWrite, kRead, kRead, kRead, kRead}));
}

// One settings object goes through three loads, since a load changes just the fields whose keys it
// finds and does not reset the others first.
TEST_F(ReadingTheSettingsFile, ReadsItAfreshAtEveryLoadAndKeepsWhatItLacks) {
    fake->AddTextFile(kSettingsPath, u"[common]\r\nRUN=One.exe\r\nMODE=0\r\n");
    LoadLaunchSettings(&settings);
    EXPECT_EQ(settings.m_viewerName, u"One.exe");
    EXPECT_EQ(GetLaunchDisplayMode(settings), 0);

    // The next launch finds a file without the keys: the first launch's values stay.
    fake->AddTextFile(kSettingsPath, u"[common]\r\nX=1\r\n");
    LoadLaunchSettings(&settings);
    EXPECT_EQ(settings.m_viewerName, u"One.exe");
    EXPECT_EQ(GetLaunchDisplayMode(settings), 0);

    fake->AddTextFile(kSettingsPath, u"[common]\r\nRUN=Two.exe\r\nMODE=3\r\n");
    LoadLaunchSettings(&settings);
    EXPECT_EQ(settings.m_viewerName, u"Two.exe");
    EXPECT_EQ(GetLaunchDisplayMode(settings), 2);
}

// Without a settings path every read looks for the empty path, finds nothing and opens nothing.
std::vector<Event> ReadsNothing(std::uint32_t stored, const std::u16string& module) {
    // The stored count tells a whole path from a cut one: abc reports 3, while a cut path reports
    // 260 with 259 characters kept.
    std::vector<Event> calls{ev::ModuleFileName(260, stored, module)};
    // The five searches are the section test and the four MODE reads; RUN is not among them
    // because the section was not found.
    for (int i = 0; i < 5; ++i) calls.push_back(ev::FileFind(u"", false));
    return calls;
}

TEST_F(ReadingTheSettingsFile, ReadsNoSettingsWithoutAPath) {
    // A file named ini is what abc would lead to if its three characters were replaced, so a load
    // that accepted the path would pick up Other.exe and mode 0.
    fake->AddTextFile(u"ini", kUsual);
    fake->modulePath = u"abc";
    LoadLaunchSettings(&settings);
    EXPECT_EQ(fake.calls, ReadsNothing(3, u"abc"));
    EXPECT_EQ(settings.m_viewerName, kDefaultViewer);
    EXPECT_EQ(GetLaunchDisplayMode(settings), 2);
}

TEST_F(ReadingTheSettingsFile, ReadsNoSettingsBesideACutShortPath) {
    // The cut path's "ini" would name a file that is not the executable's.
    const std::u16string module = PathOfLength(300);
    const std::u16string cut = module.substr(0, 259);
    // Valid settings lie where the cut path would lead, so the unchanged viewer name proves that
    // they were ignored rather than absent.
    fake->AddTextFile(cut.substr(0, 256) + u"ini", kUsual);
    fake->modulePath = module;
    LoadLaunchSettings(&settings);
    EXPECT_EQ(fake.calls, ReadsNothing(260, cut));
    EXPECT_EQ(settings.m_viewerName, kDefaultViewer);
}

}  // namespace
