// The launch and shutdown sequences on the fake: the order of every call of one launch, the
// viewer path built from the executable's folder and the RUN value, the launcher's command line
// handed on unchanged, and the shutdown that follows whether or not the viewer could start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launch/viewer_start.h"
#include "platform/events.h"
#include "platform/fake/fake_backend.h"
#include "shell/shell.h"
#include "tests/support/new_launcher_process.h"
#include "tests/unit/launcher_calls.h"
#include "ui/main_window.h"

namespace {

namespace ev = platform::events;
using platform::Event;
using platform::Handle;
using Events = std::vector<Event>;

constexpr char16_t kModulePath[] = u"\\Apps\\Launcher\\launch.exe";
constexpr char16_t kSettingsPath[] = u"\\Apps\\Launcher\\launch.ini";
constexpr char16_t kDocument[] = u"\"\\My Documents\\My Report.doc\"";
constexpr Handle kQueue = 0x77;

Events operator+(Events a, const Events& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Events Without(const Events& calls, const std::vector<std::string>& prefixes) {
    Events kept;
    for (const Event& e : calls) {
        bool drop = false;
        for (const std::string& p : prefixes) drop = drop || e.op.rfind(p, 0) == 0;
        if (!drop) kept.push_back(e);
    }
    return kept;
}

// A main window as the application has it when ID_LAUNCH arrives: created through the kit (so
// OnWindowInit has given the viewer name its default), the taskbar hidden and the window
// announced on the shell queue, as start-up leaves them in a fresh process.
class LaunchingAViewer : public ::testing::Test {
protected:
    void SetUp() override {
        HideTaskbar();
        ASSERT_EQ(window.Create(0, 0, 480, 720), 1);
        SendAskShellAppWindow(window.m_hWnd);
        fake.calls.clear();
    }

    // The command as the window's procedure hands it on.
    void Launch() { window.OnUiCommand(ID_LAUNCH, 0); }

    // The calls of ApplyDisplayMode for landscape.
    Events TurnToLandscape() const {
        return {ev::DisplayChange(platform::CDS_TEST, platform::DM_DISPLAYQUERYORIENTATION, 0, 0),
                ev::WindowSetPos(window.m_hWnd, window.m_hWnd, 0, 0, 720, 480, 0),
                ev::DisplayChange(0, platform::DM_DISPLAYORIENTATION, platform::DMDO_0, 0)};
    }

    Events Shutdown(int exitCode = 0) const {
        return launcher_calls::Shutdown(window.m_hWnd, taskbar_, kQueue, exitCode);
    }
    // What a launch that started no viewer says, and its shutdown with exit code 1.
    Events NotStarted(const std::u16string& viewer, const std::u16string& why) const {
        return Events{ev::DebugOutput(u"pelmora: cannot start the viewer " + viewer + u": " + why +
                                      u"\n")} +
               Shutdown(1);
    }

    // The creation with the launcher's fixed arguments, then the wait and the two closes when
    // it started something. The fake hands out the thread handle right after the process one.
    static Events Start(const std::u16string& application, const std::u16string& commandLine,
                        Handle process) {
        Events e{ev::ProcessCreate(application, commandLine, false,
                                   platform::INHERIT_CALLER_PRIORITY, process)};
        if (process != 0) {
            e = e + Events{ev::ProcessWait(process, platform::INFINITE, platform::WAIT_OBJECT_0),
                           ev::HandleClose(process + 1), ev::HandleClose(process)};
        }
        return e;
    }

    // The process handle the launch was given, 0 when the creation failed.
    Handle Created() {
        const Events creations = fake.Calls("process.create");
        return creations.empty() ? 0 : static_cast<Handle>(creations[0].Field("result").number);
    }

    platform::FakePlatform fake;
    pelmora_test::NewLauncherProcess process_{*fake, kQueue};
    const platform::WindowHandle taskbar_ = process_.taskbar;
    CPelmoraMainWnd window;
};

TEST_F(LaunchingAViewer, MakesEveryCallOfALaunchInOrder) {
    const std::u16string settings = u"[common]\r\nRUN=Reader.exe\r\n";
    fake->AddTextFile(kSettingsPath, settings);
    fake->programs.insert(u"\\Apps\\Launcher\\Reader.exe");
    fake->commandLine = kDocument;

    Launch();

    // Each settings question opens the file, reads it whole and closes it; the section test asks
    // for write access too. The fake numbers the handles from 0x100 in the order it gives them.
    const auto size = static_cast<std::int64_t>(2 * (settings.size() + 1));
    const auto read = [&](Handle h, std::uint32_t access) {
        return Events{ev::FileFind(kSettingsPath, true),
                      ev::FileOpen(kSettingsPath, access, platform::FILE_SHARE_READ,
                                   platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL, h),
                      ev::FileSize(h, size),
                      ev::FileRead(h, static_cast<std::uint32_t>(size), true,
                                   static_cast<std::uint32_t>(size)),
                      ev::FileClose(h)};
    };
    constexpr std::uint32_t kRead = platform::GENERIC_READ;
    const Events want =
        Events{ev::CommandLineGet(kDocument), ev::ModuleFileName(260, 25, kModulePath)} +
        read(0x100, kRead | platform::GENERIC_WRITE) +  // [common] exists
        read(0x101, kRead) +                            // RUN
        read(0x102, kRead) + read(0x103, kRead) +       // MODE of [common], [doc]
        read(0x104, kRead) + read(0x105, kRead) +       // MODE of [ppt], [xls]
        Events{ev::ModuleFileName(150, 25, kModulePath)} + TurnToLandscape() +
        Start(u"\\Apps\\Launcher\\Reader.exe", kDocument, 0x106) + Shutdown();
    EXPECT_EQ(Without(fake.calls, {"memory."}), want);
    EXPECT_EQ(fake->OpenProcessHandles(), 0u);
}

TEST_F(LaunchingAViewer, TurnsToLandscapeBeforeStartingTheDefaultViewerWithoutSettings) {
    fake->programs.insert(u"\\Apps\\Launcher\\WT6explr.exe");
    fake->commandLine = kDocument;

    Launch();

    const Events want =
        Events{ev::CommandLineGet(kDocument), ev::ModuleFileName(260, 25, kModulePath),
               ev::ModuleFileName(150, 25, kModulePath)} +
        TurnToLandscape() +
        Start(u"\\Apps\\Launcher\\WT6explr.exe", kDocument, Created()) + Shutdown();
    EXPECT_EQ(Without(fake.calls, {"memory.", "file."}), want);
    EXPECT_NE(Created(), 0u);
    EXPECT_EQ(window.m_launchMode, DISPLAY_MODE_LANDSCAPE);
}

TEST_F(LaunchingAViewer, SaysWhyAndShutsDownWithStatusOneWhenTheViewerCannotStart) {
    fake->commandLine = kDocument;

    Launch();

    // One creation, no wait and no handle closed: the reason is asked for and said in one line,
    // and the shutdown follows with exit code 1.
    const Events want =
        Events{ev::CommandLineGet(kDocument), ev::ModuleFileName(260, 25, kModulePath),
               ev::ModuleFileName(150, 25, kModulePath)} +
        TurnToLandscape() + Start(u"\\Apps\\Launcher\\WT6explr.exe", kDocument, 0) +
        Events{ev::LastErrorGet(platform::ERROR_FILE_NOT_FOUND)} +
        NotStarted(u"\\Apps\\Launcher\\WT6explr.exe", u"no such file");
    EXPECT_EQ(Without(fake.calls, {"memory.", "file."}), want);
    EXPECT_EQ(window.m_exitCode, 1);
}

// A code the launcher has no words of its own for is said in the system's words, asked of the
// system only then; a code the system has no words for either is said by its number.
TEST_F(LaunchingAViewer, SaysAnyOtherReasonInTheSystemsWords) {
    constexpr std::uint32_t kTooManyFiles = 4;
    constexpr std::uint32_t kUnknown = 0x20000099;
    fake->errorTexts[kTooManyFiles] = u"The system cannot open the file";
    const struct {
        std::uint32_t error;
        Events said;
    } rows[] = {
        {kTooManyFiles,
         {ev::ErrorTextGet(kTooManyFiles, 256, 31, u"The system cannot open the file"),
          ev::DebugOutput(u"pelmora: cannot start the viewer \\Apps\\Launcher\\WT6explr.exe: "
                          u"The system cannot open the file\n")}},
        {kUnknown,
         {ev::ErrorTextGet(kUnknown, 256, 0, platform::TraceValue()),
          ev::DebugOutput(u"pelmora: cannot start the viewer \\Apps\\Launcher\\WT6explr.exe: "
                          u"error 536871065\n")}},
    };
    for (const auto& row : rows) {
        fake->createError = row.error;
        fake.calls.clear();
        window.m_exitCode = 0;
        window.RunLaunchSequence();
        const Events said = Without(fake.calls, {"memory.", "file.", "module.", "commandLine.",
                                                 "display.", "window.", "process."});
        EXPECT_EQ(said, Events{ev::LastErrorGet(row.error)} + row.said) << row.error;
        EXPECT_EQ(window.m_exitCode, 1);
    }
}

TEST_F(LaunchingAViewer, HandsAnEmptyCommandLineOnAndStartsTheViewerAllTheSame) {
    fake->programs.insert(u"\\Apps\\Launcher\\WT6explr.exe");

    Launch();

    const Handle process = Created();
    ASSERT_NE(process, 0u);
    EXPECT_EQ(Without(fake.calls, {"memory.", "file.", "module.", "display.", "window.",
                                    "queue.", "quit."}),
              Events{ev::CommandLineGet(u"")} +
                  Start(u"\\Apps\\Launcher\\WT6explr.exe", u"", process));
}

// The viewer path: the executable's folder followed by the RUN value or the default viewer
// name, with nothing inserted; without a folder the bare name, which process creation refuses.
// A launch that started nothing says so and shuts down with exit code 1.
struct ViewerPathCase {
    const char* name;
    std::u16string modulePath;
    const char16_t* settings;  // the settings file's text beside the executable; null for none
    std::u16string viewer;     // the viewer path built
    bool fullPath;             // false: without a folder, a bare name that creation refuses
    bool installed;            // whether a program lies at that path
};
void PrintTo(const ViewerPathCase& c, std::ostream* os) { *os << c.name; }

class BuildingTheViewerPath : public LaunchingAViewer,
                              public ::testing::WithParamInterface<ViewerPathCase> {};

TEST_P(BuildingTheViewerPath, StartsOnlyTheProgramAtTheFolderFollowedByTheViewerName) {
    const ViewerPathCase& c = GetParam();
    fake->modulePath = c.modulePath;
    if (c.settings != nullptr) {
        fake->AddTextFile(c.modulePath.substr(0, c.modulePath.size() - 3) + u"ini", c.settings);
    }
    // A program of the viewer's name lies wherever the path could be taken to lead.
    fake->programs.insert(c.viewer);
    if (!c.installed) fake->programs.clear();
    fake->commandLine = kDocument;

    Launch();

    const Events calls = Without(fake.calls, {"memory.", "file.", "module.", "commandLine."});
    Events want = TurnToLandscape();
    if (!c.fullPath) {
        want = want + Start(c.viewer, kDocument, 0) +
               Events{ev::LastErrorGet(platform::ERROR_BAD_PATHNAME)} +
               NotStarted(c.viewer, u"the launcher's own folder was not found");
    } else if (c.installed) {
        want = want + Start(c.viewer, kDocument, Created()) + Shutdown();
    } else {
        want = want + Start(c.viewer, kDocument, 0) +
               Events{ev::LastErrorGet(platform::ERROR_FILE_NOT_FOUND)} +
               NotStarted(c.viewer, u"no such file");
    }
    EXPECT_EQ(calls, want);
}

// Over 200 characters, with backslashes both before and after the 149th.
const std::u16string kLongPath =
    u"\\Apps\\" + std::u16string(140, u'A') + u"\\Sub\\Deeper\\" + std::u16string(34, u'B') +
    u"\\launch.exe";
// Exactly 149 characters: with its terminating zero it fills the 150-character buffer exactly.
const std::u16string kFillingPath = u"\\Apps\\" + std::u16string(132, u'C') + u"\\launch.exe";
// One shorter.
const std::u16string kFittingPath = u"\\Apps\\" + std::u16string(131, u'C') + u"\\launch.exe";
// One longer: cut, in the file name, so its folder of 140 characters is whole.
const std::u16string kCutPath = u"\\Apps\\" + std::u16string(133, u'C') + u"\\launch.exe";
// Cut, with folders of 149 characters (the most the buffer holds with its zero) and of 150.
const std::u16string kCutFolder149 = u"\\Apps\\" + std::u16string(142, u'C') + u"\\launch.exe";
const std::u16string kCutFolder150 = u"\\Apps\\" + std::u16string(143, u'C') + u"\\launch.exe";
// Longer than any buffer it is asked with.
const std::u16string kEndlessPath = u"\\Apps\\" + std::u16string(40000, u'E') + u"\\launch.exe";

std::u16string FolderOf(const std::u16string& path) {
    return path.substr(0, path.rfind(u'\\') + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BuildingTheViewerPath,
    ::testing::Values(
        ViewerPathCase{"RunFromTheSettings", kModulePath, u"[common]\r\nRUN=Reader.exe\r\n",
                       u"\\Apps\\Launcher\\Reader.exe", true, true},
        ViewerPathCase{"RunBelowTheFolder", kModulePath, u"[common]\r\nRUN=Sub\\Viewer.exe\r\n",
                       u"\\Apps\\Launcher\\Sub\\Viewer.exe", true, true},
        ViewerPathCase{"DefaultWithoutSettings", kModulePath, nullptr,
                       u"\\Apps\\Launcher\\WT6explr.exe", true, true},
        ViewerPathCase{"EmptyRunLeavesTheFolderAlone", kModulePath, u"[common]\r\nRUN=\r\n",
                       u"\\Apps\\Launcher\\", true, false},
        // A bare name would be looked for somewhere other than the launcher's folder.
        ViewerPathCase{"NoBackslashStartsNothing", u"launch.exe", nullptr, u"WT6explr.exe",
                       false, true},
        ViewerPathCase{"FittingPathKeepsItsFolder", kFittingPath, nullptr,
                       FolderOf(kFittingPath) + u"WT6explr.exe", true, true},
        ViewerPathCase{"PathFillingTheBufferKeepsItsFolder", kFillingPath, nullptr,
                       FolderOf(kFillingPath) + u"WT6explr.exe", true, true},
        ViewerPathCase{"PathCutInItsFileNameKeepsItsFolder", kCutPath, nullptr,
                       FolderOf(kCutPath) + u"WT6explr.exe", true, true},
        // A folder taken from a path that was cut short could be another program's.
        ViewerPathCase{"FolderCutShortStartsNothing", kLongPath, nullptr, u"WT6explr.exe", false,
                       true},
        // Without a folder a RUN value that is itself a full path names the viewer alone.
        ViewerPathCase{"NoFolderStartsAFullRunValue", u"launch.exe",
                       u"[common]\r\nRUN=\\Viewers\\Reader.exe\r\n", u"\\Viewers\\Reader.exe",
                       true, true}),
    [](const ::testing::TestParamInfo<ViewerPathCase>& row) { return std::string(row.param.name); });

struct FolderCase {
    const char* name;
    std::u16string modulePath;
    bool moduleFails;
    std::u16string want;  // the out string afterwards
    std::uint32_t result;
    std::vector<std::int64_t> capacities = {150};  // of each module-file-name call
};
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class FindingTheExecutableFolder : public ::testing::TestWithParam<FolderCase> {};

constexpr char16_t kUntouched[] = u"untouched";

TEST_P(FindingTheExecutableFolder, GivesTheFolderWithItsBackslashOrLeavesTheStringAlone) {
    platform::FakePlatform fake;
    fake->modulePath = GetParam().modulePath;
    fake->moduleFails = GetParam().moduleFails;
    CPelmoraMainWnd window;
    std::u16string folder = kUntouched;

    EXPECT_EQ(GetExecutableFolder(&folder), GetParam().result);
    EXPECT_EQ(folder, GetParam().want);
    std::vector<std::int64_t> capacities;
    for (const Event& e : fake.calls) capacities.push_back(e.Field("capacity").number);
    EXPECT_EQ(capacities, GetParam().capacities);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindingTheExecutableFolder,
    ::testing::Values(
        FolderCase{"Launcher", kModulePath, false, u"\\Apps\\Launcher\\", 15},
        FolderCase{"Root", u"\\launch.exe", false, u"\\", 1},
        FolderCase{"NoBackslash", u"launch.exe", false, kUntouched, 0},
        FolderCase{"ServiceFails", kModulePath, true, kUntouched, 0},
        FolderCase{"Fitting148", kFittingPath, false, FolderOf(kFittingPath), 138},
        FolderCase{"Filling149", kFillingPath, false, FolderOf(kFillingPath), 139},
        // A cut path is asked for again with room for any path.
        FolderCase{"Cut150", kCutPath, false, FolderOf(kCutPath), 140, {150, 32768}},
        FolderCase{"CutWithAFolderOf149", kCutFolder149, false, FolderOf(kCutFolder149), 149,
                   {150, 32768}},
        FolderCase{"CutWithAFolderOf150", kCutFolder150, false, kUntouched, 0, {150, 32768}},
        FolderCase{"CutShort", kLongPath, false, kUntouched, 0, {150, 32768}},
        FolderCase{"CutInBothBuffers", kEndlessPath, false, kUntouched, 0, {150, 32768}}),
    [](const ::testing::TestParamInfo<FolderCase>& row) { return std::string(row.param.name); });

TEST(FindingTheExecutableFolderWithoutAString, AsksNothing) {
    platform::FakePlatform fake;
    EXPECT_EQ(GetExecutableFolder(nullptr), 0u);
    EXPECT_TRUE(fake.calls.empty());
}

class StartingTheViewer : public ::testing::Test {
protected:
    platform::FakePlatform fake;
};

TEST_F(StartingTheViewer, MakesNoCallWithoutAPathOrARecord) {
    platform::ProcessInformation pi{};
    EXPECT_EQ(StartViewer(nullptr, u"a.doc", &pi), 0u);
    EXPECT_EQ(StartViewer(u"", u"a.doc", &pi), 0u);
    EXPECT_EQ(StartViewer(u"\\Apps\\Launcher\\WT6explr.exe", u"a.doc", nullptr), 0u);
    EXPECT_TRUE(fake.calls.empty());
}

TEST_F(StartingTheViewer, ClearsTheRecordSoAFailedCreationGivesNoHandle) {
    platform::ProcessInformation pi{7, 7, 7, 7};
    EXPECT_EQ(StartViewer(u"\\Apps\\Launcher\\Missing.exe", u"a.doc", &pi), 0u);
    EXPECT_EQ(pi.hProcess, 0u);
    EXPECT_EQ(pi.hThread, 0u);
    EXPECT_EQ(fake.calls, (Events{ev::ProcessCreate(u"\\Apps\\Launcher\\Missing.exe", u"a.doc",
                                                     false, platform::INHERIT_CALLER_PRIORITY,
                                                     0)}));
}

}  // namespace
