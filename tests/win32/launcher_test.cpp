// The launcher end to end as a real Windows program (under Wine on this machine): this test
// program plays the device's shell, with a top-level window of class "CTaskBar" on a thread of
// its own and the shell queue's mailslot, and the probe plays the viewer. Every step waits on a
// handle, a window or a message; none sleeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "platform/records.h"
#include "platform/text.h"
#include "platform/win32/command_line.h"
#include "platform/win32/win32_backend.h"
#include "tests/support/text_lines.h"
#include "tests/win32/stand_in_taskbar.h"
#include "tests/win32/win32_test_support.h"

namespace {

using win32test::NamedEvent;
using win32test::ScopedEnvironment;
using win32test::StandInTaskbar;
using win32test::TempFolder;
using pelmora_test::Lines;
using win32test::U16;

// The shell queue as the shell reads it: the mailslot of the queue's name.
class ShellQueue {
public:
    ShellQueue() {
        // The time-out bounds only a broken run: each read ends when a record arrives.
        slot_ =
            CreateMailslotW(L"\\\\.\\mailslot\\QueueNameOffAppsAskShellEvent", 0, 60000, nullptr);
    }
    ~ShellQueue() { CloseHandle(slot_); }
    ShellQueue(const ShellQueue&) = delete;
    ShellQueue& operator=(const ShellQueue&) = delete;

    bool Open() const { return slot_ != INVALID_HANDLE_VALUE; }

    // The next record; its size in *size (0 when none came).
    platform::AskShellRecord Next(DWORD* size) const {
        platform::AskShellRecord record{};
        unsigned char buffer[512];
        *size = 0;
        if (ReadFile(slot_, buffer, sizeof buffer, size, nullptr)) {
            std::memcpy(&record, buffer, std::min<DWORD>(*size, sizeof record));
        }
        return record;
    }

    bool Empty() const {
        DWORD next = 0;
        GetMailslotInfo(slot_, nullptr, &next, nullptr, nullptr);
        return next == MAILSLOT_NO_MESSAGE;
    }

private:
    HANDLE slot_;
};

bool ReservedZero(const platform::AskShellRecord& record) {
    for (const unsigned char b : record.reserved) {
        if (b != 0) return false;
    }
    return true;
}

// Whether a line of the device trace is a call of the op.
bool IsOp(const std::string& line, const std::string& op) {
    return line.rfind("{\"op\":\"" + op + "\"", 0) == 0;
}

// One field of a line of the device trace, -1 when the line has none.
std::int64_t Field(const std::string& line, const std::string& name) {
    const std::size_t at = line.find("\"" + name + "\":");
    return at == std::string::npos ? -1 : std::stoll(line.substr(at + name.size() + 3));
}

// How many calls carried the line's call (the trace leaves out a depth of 0).
std::int64_t Depth(const std::string& line) { return std::max<std::int64_t>(Field(line, "depth"), 0); }

// The lines of the changes (flags 0, not the tests) the launcher asked of the display.
std::vector<std::size_t> DisplayChanges(const std::vector<std::string>& lines) {
    std::vector<std::size_t> changes;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (IsOp(lines[i], "display.change") && Field(lines[i], "flags") == 0) changes.push_back(i);
    }
    return changes;
}

// A run of pelmora.exe, copied into a fresh folder with the probe as its viewer WT6explr.exe.
// The test plays the shell unless the fixture says otherwise.
class LauncherRun : public ::testing::Test {
protected:
    virtual bool TestPlaysTheShell() const { return true; }

    void SetUp() override {
        if (TestPlaysTheShell()) {
            queue_.emplace();
            taskbar_.emplace();
            ASSERT_TRUE(queue_->Open()) << "another shell owns the queue's mailslot";
            ASSERT_TRUE(taskbar_->Visible());
        }
        const std::wstring bin = win32test::OwnFolder();
        ASSERT_TRUE(
            CopyFileW((bin + L"pelmora.exe").c_str(), (folder_ / L"pelmora.exe").c_str(), FALSE));
        ASSERT_TRUE(CopyFileW((bin + L"pelmora_win32_probe.exe").c_str(),
                              (folder_ / L"WT6explr.exe").c_str(), FALSE));
    }

    // A run that failed half-way is not left behind.
    void TearDown() override {
        if (launcher_.hProcess != nullptr) {
            release_.Set();
            if (WaitForSingleObject(launcher_.hProcess, 10000) != WAIT_OBJECT_0) {
                TerminateProcess(launcher_.hProcess, 1);
            }
            CloseHandle(launcher_.hThread);
            CloseHandle(launcher_.hProcess);
        }
    }

    void WriteSettings(const std::u16string& text) {
        std::u16string file = u"\uFEFF" + text;
        ASSERT_TRUE(win32test::WriteBytes(folder_ / L"pelmora.ini", file.data(), file.size() * 2));
    }

    // Starts the launcher with the document's command line, in the working folder given (the
    // test's own when none). With launchJob_ it is put in that job before it runs, as a program
    // that starts what it starts in a job would; with launchError_ its standard error goes there.
    void Launch(const std::u16string& commandLine, const std::wstring& program,
                const wchar_t* workingFolder = nullptr) {
        std::u16string line = platform::CommandLineFor(U16(program), commandLine);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (launchError_ != nullptr) {
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdError = launchError_;
        }
        ASSERT_TRUE(CreateProcessW(program.c_str(), reinterpret_cast<wchar_t*>(line.data()),
                                   nullptr, nullptr, launchError_ != nullptr ? TRUE : FALSE,
                                   launchJob_ != nullptr ? CREATE_SUSPENDED : 0, nullptr,
                                   workingFolder, &startup, &launcher_));
        if (launchJob_ != nullptr) {
            EXPECT_TRUE(AssignProcessToJobObject(launchJob_, launcher_.hProcess));
            ResumeThread(launcher_.hThread);
        }
    }

    // Starts the launcher with the document's command line and waits until the viewer runs.
    void LaunchAndWaitForTheViewer(const std::u16string& commandLine) {
        Launch(commandLine, folder_ / L"pelmora.exe");
        ASSERT_EQ(win32test::WaitFirst(viewerStarted_.Get(), launcher_.hProcess), 0)
            << "the launcher ended without starting the viewer";
    }

    // Lets the viewer end and waits for the launcher's end; its exit status.
    DWORD ReleaseTheViewerAndWaitForTheEnd() {
        release_.Set();
        return WaitForTheEnd();
    }

    DWORD WaitForTheEnd() {
        DWORD status = STILL_ACTIVE;
        if (WaitForSingleObject(launcher_.hProcess, 60000) == WAIT_OBJECT_0) {
            GetExitCodeProcess(launcher_.hProcess, &status);
        }
        return status;
    }

    HWND LauncherWindow() const { return FindWindowW(L"CPelmoraMainWnd", nullptr); }

    // A press and release posted at the Exit button's centre in portrait; a message to no window
    // would go to this thread.
    static void PostAClickOnExit(HWND window) {
        ASSERT_NE(window, nullptr);
        const LPARAM centre = MAKELPARAM(240, 360);
        PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, centre);
        PostMessageW(window, WM_LBUTTONUP, 0, centre);
    }

    // The record with code 10 that the launcher writes once its window is shown; with the
    // launcher still running, its window's handle is checked too.
    HWND ExpectTheWindowRecord(bool stillThere = true) {
        DWORD size = 0;
        const platform::AskShellRecord record = queue_->Next(&size);
        EXPECT_EQ(size, 232u);
        EXPECT_EQ(record.code, 10u);
        EXPECT_TRUE(ReservedZero(record));
        if (!stillThere) {
            EXPECT_NE(record.windowHandle, 0u);
            return nullptr;
        }
        const HWND window = LauncherWindow();
        EXPECT_NE(window, nullptr);
        EXPECT_EQ(record.windowHandle, platform::ToSeam(window));
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        EXPECT_EQ(owner, launcher_.dwProcessId);
        return window;
    }

    void ExpectTheLeavingRecord() {
        DWORD size = 0;
        const platform::AskShellRecord record = queue_->Next(&size);
        EXPECT_EQ(size, 232u);
        EXPECT_EQ(record.code, 11u);
        EXPECT_EQ(record.windowHandle, 0u);
        EXPECT_TRUE(ReservedZero(record));
    }

    std::string Trace() const { return win32test::ReadBytes(folder_ / L"trace.jsonl"); }

    std::optional<ShellQueue> queue_;
    std::optional<StandInTaskbar> taskbar_;
    TempFolder folder_;
    NamedEvent viewerStarted_;
    NamedEvent release_;
    ScopedEnvironment record_{L"PELMORA_PROBE_RECORD", folder_ / L"viewer.bin"};
    ScopedEnvironment started_{L"PELMORA_PROBE_STARTED", viewerStarted_.Name()};
    ScopedEnvironment held_{L"PELMORA_PROBE_RELEASE", release_.Name()};
    ScopedEnvironment trace_{L"PELMORA_TRACE", folder_ / L"trace.jsonl"};
    PROCESS_INFORMATION launcher_{};
    HANDLE launchJob_ = nullptr;
    HANDLE launchError_ = nullptr;
};

// --- A launch ----------------------------------------------------------------------------------

class LaunchingADocument : public LauncherRun {};

TEST_F(LaunchingADocument, HidesTheTaskbarWhileTheViewerRunsAndTellsTheShell) {
    const std::u16string document = u"\"C:\\My Documents\\报告 \\\"final\\\".doc\"";
    LaunchAndWaitForTheViewer(document);
    ExpectTheWindowRecord();
    EXPECT_FALSE(taskbar_->Visible());
    EXPECT_TRUE(queue_->Empty());  // nothing more until the viewer has ended

    EXPECT_EQ(ReleaseTheViewerAndWaitForTheEnd(), 0u);
    ExpectTheLeavingRecord();
    EXPECT_TRUE(queue_->Empty());
    EXPECT_TRUE(taskbar_->Visible());
    EXPECT_EQ(win32test::ReadUtf16(folder_ / L"viewer.bin"), document);
}

// Two launchers at once, as two documents opened one after the other: each one's records reach
// the shell, though the first keeps its writer's handle of the queue open all the while.
TEST_F(LaunchingADocument, TwoAtOnceEachTellTheShell) {
    LaunchAndWaitForTheViewer(u"first.doc");
    ExpectTheWindowRecord();
    const PROCESS_INFORMATION first = std::exchange(launcher_, PROCESS_INFORMATION{});
    Launch(u"second.doc", folder_ / L"pelmora.exe");  // its viewer waits on the same release

    DWORD size = 0;
    const platform::AskShellRecord second = queue_->Next(&size);
    EXPECT_EQ(size, 232u) << "the second launcher's record with code 10 was lost";
    EXPECT_EQ(second.code, 10u);
    EXPECT_NE(second.windowHandle, 0u);

    release_.Set();
    EXPECT_EQ(WaitForTheEnd(), 0u);
    EXPECT_EQ(WaitForSingleObject(first.hProcess, 60000), WAIT_OBJECT_0);
    DWORD status = STILL_ACTIVE;
    GetExitCodeProcess(first.hProcess, &status);
    EXPECT_EQ(status, 0u);
    CloseHandle(first.hThread);
    CloseHandle(first.hProcess);
    ExpectTheLeavingRecord();
    ExpectTheLeavingRecord();
    EXPECT_TRUE(queue_->Empty());
}

// The size and orientation of the display the test runs on (Wine's, on CI's own X server).
struct RealDisplay {
    DWORD orientation, width, height;
    bool operator==(const RealDisplay&) const = default;
};
void PrintTo(const RealDisplay& d, std::ostream* os) {
    *os << d.width << "x" << d.height << " turned " << d.orientation;
}
RealDisplay RealDisplayNow() {
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode);
    return {mode.dmDisplayOrientation, mode.dmPelsWidth, mode.dmPelsHeight};
}

// Portrait would turn the real display here (Wine's cannot turn: the change would fail and the
// launcher's failure path would post the quit message at once). By default the launcher turns
// the simulated display of the device instead: each change succeeds, the viewer is started
// right after the launch's change, and the real display stays as it was throughout.
TEST_F(LaunchingADocument, ByDefaultTurnsTheSimulatedDisplayAndNeverTheRealOne) {
    const RealDisplay before = RealDisplayNow();
    WriteSettings(u"[common]\r\nMODE=0\r\n");
    LaunchAndWaitForTheViewer(u"doc.txt");
    ExpectTheWindowRecord();
    EXPECT_EQ(RealDisplayNow(), before);
    EXPECT_EQ(ReleaseTheViewerAndWaitForTheEnd(), 0u);
    ExpectTheLeavingRecord();
    EXPECT_EQ(RealDisplayNow(), before);

    const std::vector<std::string> trace = Lines(Trace());
    const std::vector<std::size_t> changes = DisplayChanges(trace);
    ASSERT_EQ(changes.size(), 2u);  // the launch's and the shutdown's
    for (const std::size_t i : changes) {
        EXPECT_EQ(Field(trace[i], "orientation"), 1) << trace[i];  // portrait
        EXPECT_EQ(Field(trace[i], "result"), 0) << trace[i];
    }
    ASSERT_LT(changes[0] + 1, trace.size());
    EXPECT_TRUE(IsOp(trace[changes[0] + 1], "process.create")) << trace[changes[0] + 1];
    EXPECT_EQ(std::count_if(trace.begin(), trace.end(),
                            [](const std::string& line) { return IsOp(line, "quit.post"); }),
              1);  // the shutdown's own
}

// Asked for with PELMORA_DISPLAY=real, the launcher turns the real display. Wine's cannot turn:
// the change fails, the launcher's failure path posts the quit message, and the viewer is
// started and waited for all the same. Only under Wine, whose display is CI's own.
TEST_F(LaunchingADocument, WithTheRealDisplayAskedForTurnsTheRealOne) {
    if (!win32test::RunningUnderWine()) GTEST_SKIP() << "it would turn this machine's display";
    DEVMODEW current{};
    current.dmSize = sizeof current;
    EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &current);
    DEVMODEW turned = current;
    turned.dmFields = DM_DISPLAYORIENTATION | DM_PELSWIDTH | DM_PELSHEIGHT;
    turned.dmDisplayOrientation = DMDO_90;
    std::swap(turned.dmPelsWidth, turned.dmPelsHeight);
    if (ChangeDisplaySettingsExW(nullptr, &turned, nullptr, CDS_TEST, nullptr) == 0) {
        GTEST_SKIP() << "this display can turn";
    }

    const RealDisplay before = RealDisplayNow();
    ScopedEnvironment real(L"PELMORA_DISPLAY", L"real");
    WriteSettings(u"[common]\r\nMODE=0\r\n");
    LaunchAndWaitForTheViewer(u"doc.txt");
    ExpectTheWindowRecord();
    EXPECT_EQ(ReleaseTheViewerAndWaitForTheEnd(), 0u);
    ExpectTheLeavingRecord();
    EXPECT_EQ(RealDisplayNow(), before);

    const std::vector<std::string> trace = Lines(Trace());
    const std::vector<std::size_t> changes = DisplayChanges(trace);
    ASSERT_FALSE(changes.empty());
    const std::size_t launch = changes.front();
    EXPECT_EQ(Field(trace[launch], "orientation"), 1);  // portrait
    EXPECT_NE(Field(trace[launch], "result"), 0);
    // The failed change is followed at once by the quit message, and then the viewer starts.
    ASSERT_LT(launch + 2, trace.size());
    EXPECT_TRUE(IsOp(trace[launch + 1], "quit.post"));
    EXPECT_TRUE(IsOp(trace[launch + 2], "process.create"));
    EXPECT_EQ(win32test::ReadUtf16(folder_ / L"viewer.bin"), u"doc.txt");
}

// The window has no caption, as on the device, but a name for the taskbar and Alt+Tab. (Its
// icon is its class's, which Wine does not give another process; the program's icon is checked
// among its resources.)
TEST_F(LaunchingADocument, NamesItsWindowForTheTaskbarWithoutACaption) {
    LaunchAndWaitForTheViewer(u"doc.txt");
    const HWND window = ExpectTheWindowRecord();
    wchar_t title[64] = {};
    DWORD_PTR length = 0;
    ASSERT_NE(SendMessageTimeoutW(window, WM_GETTEXT, 64, reinterpret_cast<LPARAM>(title),
                                  SMTO_NORMAL, 1000, &length),
              0);
    EXPECT_EQ(std::wstring(title), L"Pelmora");
    EXPECT_EQ(GetWindowLongW(window, GWL_STYLE) & WS_CAPTION, 0);
    EXPECT_EQ(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW, 0);  // in the taskbar
    EXPECT_EQ(ReleaseTheViewerAndWaitForTheEnd(), 0u);
    ExpectTheLeavingRecord();
}

// The sample viewer is a Windows program of its own: started by the launcher with the
// launcher's command line, it closes itself after the time that command line gives, and the
// launcher ends once it has.
TEST_F(LaunchingADocument, WithTheSampleViewerEndsWhenItsWindowCloses) {
    ASSERT_TRUE(CopyFileW((win32test::OwnFolder() + L"..\\WT6explr.exe").c_str(),
                          (folder_ / L"WT6explr.exe").c_str(), FALSE));
    const std::wstring document = folder_ / L"报告 2024.doc";
    ASSERT_TRUE(win32test::WriteBytes(document, "text\r\n", 6));
    const std::u16string commandLine = u"--close-after=200 \"" + U16(document) + u"\"";
    Launch(commandLine, folder_ / L"pelmora.exe");
    ExpectTheWindowRecord();
    EXPECT_EQ(WaitForTheEnd(), 0u);
    ExpectTheLeavingRecord();
    // It was waited for until it ended by itself.
    const std::vector<std::string> trace = Lines(Trace());
    const auto wait = std::find_if(trace.begin(), trace.end(), [](const std::string& line) {
        return IsOp(line, "process.wait");
    });
    ASSERT_NE(wait, trace.end());
    EXPECT_EQ(Field(*wait, "result"), 0);  // WAIT_OBJECT_0
}

// --- A viewer that leaves a program behind -----------------------------------------------------

struct WaitCase {
    const char* name;
    const wchar_t* wait;  // PELMORA_WAIT, none when null
    bool inAJob;          // the launcher is started in a job of its starter's
    bool wholeTree;       // the launcher waits for what the viewer left behind
    const char* said;     // what the launcher says on its standard error
};
void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class AViewerThatLeavesAProgramBehind : public LauncherRun,
                                        public ::testing::WithParamInterface<WaitCase> {
protected:
    void SetUp() override {
        LauncherRun::SetUp();
        if (GetParam().wait != nullptr) wait_.emplace(L"PELMORA_WAIT", GetParam().wait);
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        ASSERT_TRUE(CreatePipe(&errors_, &launchError_, &inherit, 0));
        SetHandleInformation(errors_, HANDLE_FLAG_INHERIT, 0);
        if (GetParam().inAJob) {
            launchJob_ = CreateJobObjectW(nullptr, nullptr);
            ASSERT_NE(launchJob_, nullptr);
        }
    }
    void TearDown() override {
        second_.Release();
        LauncherRun::TearDown();
        if (viewer_ != nullptr) CloseHandle(viewer_);
        if (launchJob_ != nullptr) CloseHandle(launchJob_);  // it ends none of its processes
        if (launchError_ != nullptr) CloseHandle(launchError_);
        if (errors_ != nullptr) CloseHandle(errors_);
    }

    std::wstring viewerWindow_ = win32test::UniqueName(L"PelmoraViewer-");
    ScopedEnvironment window_{L"PELMORA_PROBE_WINDOW", viewerWindow_};
    win32test::SecondProbe second_{L"plain"};
    std::optional<ScopedEnvironment> wait_;
    HANDLE viewer_ = nullptr;
    HANDLE errors_ = nullptr;  // the reading end of the launcher's standard error
};

// The viewer starts a second program and ends while the second runs on, held until the test
// lets it end. With PELMORA_WAIT=tree the launcher goes on waiting after the viewer's end (no
// leaving record, the taskbar still hidden) and ends after the second, also when its own
// starter put it in a job; otherwise it ends right after the viewer while the second still
// runs. A value it does not know is said once and changes nothing. Either way the trace shows
// one wait, which ended well.
TEST_P(AViewerThatLeavesAProgramBehind, IsWaitedForWithWhatItLeftOnlyWhenAskedFor) {
    LaunchAndWaitForTheViewer(u"doc.txt");
    CloseHandle(launchError_);  // the launcher holds its own
    launchError_ = nullptr;
    ExpectTheWindowRecord();
    ASSERT_EQ(win32test::WaitFirst(second_.Started(), launcher_.hProcess), 0)
        << "the viewer started no second program";
    viewer_ = win32test::OpenProcessOfWindow(viewerWindow_);
    ASSERT_NE(viewer_, nullptr);
    ASSERT_NE(second_.Process(), nullptr);

    if (GetParam().inAJob) {
        BOOL inTheJob = FALSE;
        EXPECT_TRUE(IsProcessInJob(second_.Process(), launchJob_, &inTheJob));
        EXPECT_TRUE(inTheJob) << "the starter's job lost what the launcher started";
    }

    release_.Set();
    ASSERT_EQ(WaitForSingleObject(viewer_, 60000), WAIT_OBJECT_0);
    if (GetParam().wholeTree) {
        EXPECT_EQ(WaitForSingleObject(launcher_.hProcess, 500), static_cast<DWORD>(WAIT_TIMEOUT))
            << "the launcher ended with the viewer";
        EXPECT_TRUE(queue_->Empty());
        EXPECT_FALSE(taskbar_->Visible());
        EXPECT_TRUE(second_.Running());
        second_.Release();
        EXPECT_EQ(WaitForTheEnd(), 0u);
        EXPECT_NE(win32test::ExitTime(second_.Process()), 0u);
        EXPECT_GE(win32test::ExitTime(launcher_.hProcess), win32test::ExitTime(second_.Process()));
    } else {
        EXPECT_EQ(WaitForTheEnd(), 0u);
        EXPECT_TRUE(second_.Running()) << "the launcher waited for the program left behind";
        second_.Release();
    }
    ExpectTheLeavingRecord();
    EXPECT_TRUE(taskbar_->Visible());
    const std::vector<std::string> trace = Lines(Trace());
    std::vector<std::int64_t> waits;
    for (const std::string& line : trace) {
        if (IsOp(line, "process.wait")) waits.push_back(Field(line, "result"));
    }
    EXPECT_EQ(waits, std::vector<std::int64_t>{0});  // one wait, WAIT_OBJECT_0
    EXPECT_EQ(win32test::Available(errors_), GetParam().said);
}

INSTANTIATE_TEST_SUITE_P(
    Win32, AViewerThatLeavesAProgramBehind,
    ::testing::Values(
        WaitCase{"ViewerAlone", nullptr, false, false, ""},
        WaitCase{"WholeTree", L"tree", false, true, ""},
        WaitCase{"WholeTreeOfALauncherInAJob", L"tree", true, true, ""},
        WaitCase{"UnknownValue", L"forest", false, false,
                 "pelmora: PELMORA_WAIT=forest is not understood (PELMORA_WAIT=tree is): "
                 "waiting for the viewer alone\n"}),
    [](const ::testing::TestParamInfo<WaitCase>& c) { return std::string(c.param.name); });

// --- While the viewer runs ---------------------------------------------------------------------

class WhileTheViewerRuns : public LauncherRun {};

// The launcher's thread waits for the viewer without serving its queue, as on the device: a
// click waits there until the viewer has ended. A message another program sends to its window
// is answered meanwhile, well within a second, so that program does not hang on the launcher.
TEST_F(WhileTheViewerRuns, AnswersWhatIsSentToItsWindowAndLeavesPostedInputWaiting) {
    LaunchAndWaitForTheViewer(u"doc.txt");
    const HWND window = ExpectTheWindowRecord();
    ASSERT_NO_FATAL_FAILURE(PostAClickOnExit(window));

    DWORD_PTR answer = 1;
    EXPECT_NE(SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 1000, &answer), 0)
        << "no answer within a second";
    EXPECT_EQ(answer, 0u);
    wchar_t title[64] = {};
    EXPECT_NE(SendMessageTimeoutW(window, WM_GETTEXT, 64, reinterpret_cast<LPARAM>(title),
                                  SMTO_NORMAL, 1000, &answer),
              0)
        << "no answer within a second";
    wchar_t kept[64] = {};  // another process's window: read without a message
    GetWindowTextW(window, kept, 64);
    EXPECT_EQ(std::wstring(title), std::wstring(kept));

    // Nothing of the queue was served: every call since the viewer's start was made inside the
    // wait, for the messages sent.
    std::vector<std::string> trace = Lines(Trace());
    const auto created = std::find_if(trace.begin(), trace.end(), [](const std::string& line) {
        return IsOp(line, "process.create");
    });
    ASSERT_NE(created, trace.end());
    // The wait is a call of the launch's own depth (the launch runs inside the dispatch of its
    // command), and what a sent message carried runs one deeper.
    const std::int64_t launchDepth = Depth(*created);
    std::vector<std::int64_t> sentAnswered;
    for (auto it = created + 1; it != trace.end(); ++it) {
        EXPECT_TRUE(IsOp(*it, "message.default")) << *it;
        EXPECT_EQ(Depth(*it), launchDepth + 1) << *it;  // inside the wait
        sentAnswered.push_back(Field(*it, "message"));
    }
    EXPECT_EQ(sentAnswered, (std::vector<std::int64_t>{WM_NULL, WM_GETTEXT}));
    EXPECT_EQ(FindWindowW(L"#32770", L"Exit"), nullptr);

    // Once the viewer has ended the click is served, after the shutdown has posted its quit:
    // the program ends without a box.
    release_.Set();
    ExpectTheLeavingRecord();
    EXPECT_EQ(WaitForTheEnd(), 0u);
}

// A real mouse: what the system takes from the pointer (SendInput) while the viewer runs is input,
// which the launcher's queue hands out after the quit that the launch's shutdown posts. The loop
// has ended by then, so neither a double-click on the window nor a click on Exit is ever served.
TEST_F(WhileTheViewerRuns, NeverServesWhatARealMouseDoes) {
    LaunchAndWaitForTheViewer(u"doc.txt");
    const HWND window = ExpectTheWindowRecord();
    RECT area{};
    ASSERT_TRUE(GetWindowRect(window, &area));
    // The Exit button's centre in portrait, where the window stands on top.
    const POINT exit{area.left + 240, area.top + 360};
    const POINT inside{area.left + 240, area.top + 100};
    for (const POINT& at : {inside, exit}) {
        ASSERT_EQ(GetAncestor(WindowFromPoint(at), GA_ROOT), window) << "another window is on top";
    }
    const auto clickAt = [](POINT at, int times) {
        SetCursorPos(at.x, at.y);
        std::vector<INPUT> input;
        for (int i = 0; i < times; ++i) {
            for (const DWORD flag : {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP}) {
                INPUT one{};
                one.type = INPUT_MOUSE;
                one.mi.dwFlags = flag;
                input.push_back(one);
            }
        }
        return SendInput(static_cast<UINT>(input.size()), input.data(), sizeof(INPUT));
    };
    ASSERT_EQ(clickAt(inside, 2), 4u);
    ASSERT_EQ(clickAt(exit, 1), 2u);

    EXPECT_EQ(ReleaseTheViewerAndWaitForTheEnd(), 0u);
    ExpectTheLeavingRecord();
    const std::vector<std::string> trace = Lines(Trace());
    EXPECT_EQ(std::count_if(trace.begin(), trace.end(),
                            [](const std::string& line) { return IsOp(line, "messageBox"); }),
              0);
    std::vector<std::int64_t> orientations;
    for (const std::size_t i : DisplayChanges(trace))
        orientations.push_back(Field(trace[i], "orientation"));
    EXPECT_EQ(orientations, (std::vector<std::int64_t>{0, 1}));  // the launch and its shutdown
}

// --- Exit --------------------------------------------------------------------------------------

class PressingExit : public LauncherRun {};

// The launcher's thread is blocked while the viewer runs, so a press and release posted to its
// window wait in its queue, as another program could post them, and are served after the
// launch's own shutdown has posted its quit: the Exit box is not shown then, and the program
// ends with that quit, shut down once. (A real mouse's press is input, which comes after the
// quit: the loop has ended before it, so it is never served at all.)
TEST_F(PressingExit, IsServedAfterTheLaunchWithoutABoxAndEndsWithItsOneShutdown) {
    LaunchAndWaitForTheViewer(u"doc.txt");
    const HWND window = ExpectTheWindowRecord();
    ASSERT_NO_FATAL_FAILURE(PostAClickOnExit(window));
    release_.Set();
    ExpectTheLeavingRecord();

    EXPECT_EQ(WaitForTheEnd(), 0u);
    EXPECT_TRUE(queue_->Empty());
    const std::vector<std::string> trace = Lines(Trace());
    const auto boxLine = std::find_if(trace.begin(), trace.end(), [](const std::string& line) {
        return IsOp(line, "messageBox");
    });
    ASSERT_NE(boxLine, trace.end()) << "the press was never served";
    EXPECT_EQ(Field(*boxLine, "result"), 0);
    EXPECT_EQ(std::count_if(trace.begin(), trace.end(),
                            [](const std::string& line) { return IsOp(line, "quit.post"); }),
              1);
}

// --- The double-click toggle -------------------------------------------------------------------

class DoubleClickingTheWindow : public LauncherRun {};

// Served after the launch's shutdown, as the press of Exit is: the first double-click asks for
// landscape, the second for portrait.
TEST_F(DoubleClickingTheWindow, AsksForLandscapeThenPortrait) {
    LaunchAndWaitForTheViewer(u"doc.txt");
    const HWND window = ExpectTheWindowRecord();
    ASSERT_NE(window, nullptr);  // a message to no window would go to this thread
    for (int click = 0; click < 2; ++click) {
        PostMessageW(window, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(240, 360));
    }
    EXPECT_EQ(ReleaseTheViewerAndWaitForTheEnd(), 0u);
    ExpectTheLeavingRecord();

    const std::vector<std::string> trace = Lines(Trace());
    std::vector<std::int64_t> orientations;
    for (const std::size_t i : DisplayChanges(trace))
        orientations.push_back(Field(trace[i], "orientation"));
    // The launch (landscape, 0), its shutdown (portrait, 1), then the two double-clicks.
    EXPECT_EQ(orientations, (std::vector<std::int64_t>{0, 1, 0, 1}));
}

// --- A viewer that is no full path -------------------------------------------------------------

class AViewerThatIsNoFullPath : public LauncherRun {};

// The launcher's folder is longer than its folder buffer (150 characters), so it has no folder
// and its viewer is the bare name WT6explr.exe, which process creation refuses as no full path.
// A program of that name in the working folder is never started (the launcher waits for any
// viewer it starts, so ending first shows it started none): it ends with status 1 after its
// shutdown, and says why in its debug output.
TEST_F(AViewerThatIsNoFullPath, IsNeverStartedFromTheWorkingFolder) {
    const std::wstring deep = folder_ / std::wstring(150, L'd') + L"\\";
    ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr));
    const std::wstring program = deep + L"pelmora.exe";
    ASSERT_TRUE(CopyFileW((folder_ / L"pelmora.exe").c_str(), program.c_str(), FALSE));
    // folder_ holds the probe as WT6explr.exe, and is the launcher's working folder.
    Launch(u"doc.txt", program, folder_.Path().c_str());
    ASSERT_EQ(win32test::WaitFirst(viewerStarted_.Get(), launcher_.hProcess), 1)
        << "a viewer was started from the working folder";
    EXPECT_EQ(WaitForTheEnd(), 1u);
    ExpectTheWindowRecord(/*stillThere=*/false);
    ExpectTheLeavingRecord();
    EXPECT_TRUE(win32test::ReadBytes(folder_ / L"viewer.bin").empty());

    const std::vector<std::string> trace = Lines(Trace());
    const auto created = std::find_if(trace.begin(), trace.end(), [](const std::string& line) {
        return IsOp(line, "process.create");
    });
    ASSERT_NE(created, trace.end());
    EXPECT_NE(created->find(R"("application":"WT6explr.exe")"), std::string::npos) << *created;
    EXPECT_EQ(Field(*created, "result"), 0);
    const auto said = std::find_if(trace.begin(), trace.end(), [](const std::string& line) {
        return IsOp(line, "debug.output");
    });
    ASSERT_NE(said, trace.end());
    EXPECT_NE(said->find("cannot start the viewer WT6explr.exe: the launcher's own folder was "
                         "not found"),
              std::string::npos)
        << *said;
}

// --- What the launcher says on its standard error -----------------------------------------------

// With standard error given (a console, a redirect), the launcher says there what it says in its
// debug output and of its trace, as on a host.
class SayingWhatFailed : public LauncherRun {
protected:
    void SetUp() override {
        LauncherRun::SetUp();
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        ASSERT_TRUE(CreatePipe(&errors_, &launchError_, &inherit, 0));
        SetHandleInformation(errors_, HANDLE_FLAG_INHERIT, 0);
    }
    void TearDown() override {
        LauncherRun::TearDown();
        if (launchError_ != nullptr) CloseHandle(launchError_);
        if (errors_ != nullptr) CloseHandle(errors_);
    }
    // Runs the launcher to its end; its standard error.
    std::string RunToTheEnd(DWORD status) {
        Launch(u"doc.txt", folder_ / L"pelmora.exe");
        CloseHandle(launchError_);  // the launcher holds its own
        launchError_ = nullptr;
        EXPECT_EQ(WaitForTheEnd(), status);
        ExpectTheWindowRecord(/*stillThere=*/false);
        ExpectTheLeavingRecord();
        return win32test::Available(errors_);
    }
    // The launcher's folder, with its trailing backslash.
    std::string Folder() const { return platform::Utf16ToUtf8(U16(folder_.Path())); }

    HANDLE errors_ = nullptr;  // the reading end of the launcher's standard error
};

TEST_F(SayingWhatFailed, SaysWhyTheViewerDidNotStart) {
    WriteSettings(u"[common]\r\nRUN=Missing.exe\r\n");
    EXPECT_EQ(RunToTheEnd(1), "pelmora: cannot start the viewer " + Folder() +
                                  "Missing.exe: no such file\n");
}

// The trace never goes into the settings file, which then keeps its text and its RUN.
TEST_F(SayingWhatFailed, RefusesToTraceIntoTheSettingsFile) {
    WriteSettings(u"[common]\r\nRUN=Missing.exe\r\n");
    const std::string settings = win32test::ReadBytes(folder_ / L"pelmora.ini");
    const std::wstring path = folder_ / L"pelmora.ini";
    ScopedEnvironment trace(L"PELMORA_TRACE", path);
    EXPECT_EQ(RunToTheEnd(1), "pelmora: cannot write the trace to " + Folder() +
                                  "pelmora.ini: it is the settings file\n"
                                  "pelmora: cannot start the viewer " + Folder() +
                                  "Missing.exe: no such file\n");
    EXPECT_EQ(win32test::ReadBytes(folder_ / L"pelmora.ini"), settings);
}

// --- The shell's stand-in, pelmora-shell.exe -----------------------------------------------------

// pelmora-shell.exe of the build, started with its output and its error on pipes of their own.
class ShellStandIn {
public:
    explicit ShellStandIn(const std::u16string& arguments) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE out = nullptr, error = nullptr;
        if (!CreatePipe(&out_, &out, &inherit, 0) || !CreatePipe(&error_, &error, &inherit, 0)) {
            return;
        }
        SetHandleInformation(out_, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(error_, HANDLE_FLAG_INHERIT, 0);
        const std::wstring program = win32test::OwnFolder() + L"..\\pelmora-shell.exe";
        std::u16string line = platform::CommandLineFor(U16(program), arguments);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = out;
        startup.hStdError = error;
        CreateProcessW(program.c_str(), reinterpret_cast<wchar_t*>(line.data()), nullptr, nullptr,
                       TRUE, 0, nullptr, nullptr, &startup, &process_);
        CloseHandle(out);
        CloseHandle(error);
    }
    ~ShellStandIn() {
        if (process_.hProcess != nullptr) {
            if (WaitForSingleObject(process_.hProcess, 0) != WAIT_OBJECT_0) {
                TerminateProcess(process_.hProcess, 1);
            }
            CloseHandle(process_.hThread);
            CloseHandle(process_.hProcess);
        }
        if (out_ != nullptr) CloseHandle(out_);
        if (error_ != nullptr) CloseHandle(error_);
    }
    ShellStandIn(const ShellStandIn&) = delete;
    ShellStandIn& operator=(const ShellStandIn&) = delete;

    bool Started() const { return process_.hProcess != nullptr; }
    DWORD Id() const { return process_.dwProcessId; }

    // The next line it printed (without its line end), waiting for it.
    std::string OutputLine() { return LineFrom(out_); }
    std::string ErrorLine() { return LineFrom(error_); }
    // What is left of its output and its error, once it has ended.
    std::string RestOfTheOutput() { return win32test::Available(out_); }
    std::string RestOfTheErrors() { return win32test::Available(error_); }

    DWORD WaitForTheEnd() {
        DWORD status = STILL_ACTIVE;
        if (WaitForSingleObject(process_.hProcess, 60000) == WAIT_OBJECT_0) {
            GetExitCodeProcess(process_.hProcess, &status);
        }
        return status;
    }

private:
    static std::string LineFrom(HANDLE pipe) {
        std::string line;
        char c = 0;
        DWORD got = 0;
        while (ReadFile(pipe, &c, 1, &got, nullptr) && got == 1 && c != '\n') line.push_back(c);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
    }

    HANDLE out_ = nullptr;
    HANDLE error_ = nullptr;
    PROCESS_INFORMATION process_{};
};

struct ShellCase {
    const char* name;
    const char16_t* arguments;
    const char* windowRecord;   // the line for the window's record, the time and handle cut out
    const char* leavingRecord;
};
void PrintTo(const ShellCase& c, std::ostream* os) { *os << c.name; }

// The line with its time cut out (checked for its form) and the window's handle as WINDOW.
std::string Untimed(const std::string& line, std::uint32_t window) {
    static const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
    EXPECT_TRUE(std::regex_search(line, time)) << line;
    std::string untimed = std::regex_replace(line, time, "TIME");
    const std::string handle = "window" + std::string(line.find('{') == 0 ? "\":" : "=") +
                               std::to_string(window);
    const std::size_t at = untimed.find(handle);
    if (window != 0 && at != std::string::npos) {
        untimed.replace(at + handle.size() - std::to_string(window).size(),
                        std::to_string(window).size(), "WINDOW");
    }
    return untimed;
}

class TheShellStandIn : public LauncherRun, public ::testing::WithParamInterface<ShellCase> {
protected:
    bool TestPlaysTheShell() const override { return false; }
};

// A whole launch with pelmora-shell as the shell: it prints both records as they come, in text
// or JSON, and its taskbar is hidden while the viewer runs and shown again when the launcher
// leaves. Closing its taskbar ends it with status 0.
TEST_P(TheShellStandIn, PrintsEachRecordAndHasItsTaskbarHiddenWhileTheViewerRuns) {
    ShellStandIn shell(GetParam().arguments);
    ASSERT_TRUE(shell.Started());
    EXPECT_NE(shell.ErrorLine().find("serving \\\\.\\mailslot\\QueueNameOffAppsAskShellEvent"),
              std::string::npos);
    const HWND taskbar = FindWindowW(L"CTaskBar", nullptr);
    ASSERT_NE(taskbar, nullptr);
    DWORD owner = 0;
    GetWindowThreadProcessId(taskbar, &owner);
    EXPECT_EQ(owner, shell.Id());
    EXPECT_TRUE(IsWindowVisible(taskbar));

    LaunchAndWaitForTheViewer(u"doc.txt");
    const std::string window = shell.OutputLine();
    const std::uint32_t handle = platform::ToSeam(LauncherWindow());
    EXPECT_EQ(Untimed(window, handle), GetParam().windowRecord);
    EXPECT_FALSE(IsWindowVisible(taskbar));
    EXPECT_EQ(ReleaseTheViewerAndWaitForTheEnd(), 0u);
    EXPECT_EQ(Untimed(shell.OutputLine(), 0), GetParam().leavingRecord);
    EXPECT_TRUE(IsWindowVisible(taskbar));

    PostMessageW(taskbar, WM_CLOSE, 0, 0);
    EXPECT_EQ(shell.WaitForTheEnd(), 0u);
    EXPECT_EQ(shell.RestOfTheOutput(), "");  // nothing more
}

INSTANTIATE_TEST_SUITE_P(
    Win32, TheShellStandIn,
    ::testing::Values(
        ShellCase{"Text", u"--taskbar", "TIME ASK_SHELL_APP_WINDOW window=WINDOW",
                  "TIME ASK_SHELL_APP_LEAVING window=0"},
        ShellCase{"Json", u"--json --taskbar",
                  "{\"time\":\"TIME\",\"size\":232,\"code\":10,\"name\":\"ASK_SHELL_APP_WINDOW\","
                  "\"window\":WINDOW,\"problem\":null}",
                  "{\"time\":\"TIME\",\"size\":232,\"code\":11,\"name\":\"ASK_SHELL_APP_LEAVING\","
                  "\"window\":0,\"problem\":null}"}),
    [](const ::testing::TestParamInfo<ShellCase>& c) { return std::string(c.param.name); });

struct GoneCase {
    const char* name;
    const char16_t* arguments;
    const char* windowRecord;  // the lines, the time and the window's handle cut out
    const char* gone;          // with PROCESS for the launcher's process id
    const char* shown;
};
void PrintTo(const GoneCase& c, std::ostream* os) { *os << c.name; }

class TheShellStandInWatchingLaunchers : public LauncherRun,
                                         public ::testing::WithParamInterface<GoneCase> {
protected:
    bool TestPlaysTheShell() const override { return false; }
};

// A launcher that leaves is never said gone. One killed while its viewer runs, which leaves
// the taskbar hidden and writes no leaving record, is said gone with its window and process
// once it has ended, and the taskbar is shown again within a second. The first launch ends
// before the second starts, so the round that finds the second gone has looked at the first.
TEST_P(TheShellStandInWatchingLaunchers, SaysALauncherGoneThatEndedWithoutLeaving) {
    ShellStandIn shell(GetParam().arguments);
    ASSERT_TRUE(shell.Started());
    shell.ErrorLine();  // serving
    const HWND taskbar = FindWindowW(L"CTaskBar", nullptr);
    ASSERT_NE(taskbar, nullptr);

    release_.Set();  // the first viewer ends at once
    Launch(u"doc.txt", folder_ / L"pelmora.exe");
    EXPECT_EQ(WaitForTheEnd(), 0u);
    EXPECT_NE(shell.OutputLine().find("ASK_SHELL_APP_WINDOW"), std::string::npos);
    EXPECT_NE(shell.OutputLine().find("ASK_SHELL_APP_LEAVING"), std::string::npos);
    EXPECT_TRUE(IsWindowVisible(taskbar));
    CloseHandle(launcher_.hThread);
    CloseHandle(launcher_.hProcess);
    launcher_ = {};

    NamedEvent started;
    NamedEvent held;
    const std::wstring viewerWindow = win32test::UniqueName(L"PelmoraViewer-");
    ScopedEnvironment startedOf(L"PELMORA_PROBE_STARTED", started.Name());
    ScopedEnvironment heldBy(L"PELMORA_PROBE_RELEASE", held.Name());
    ScopedEnvironment windowOf(L"PELMORA_PROBE_WINDOW", viewerWindow);
    Launch(u"doc.txt", folder_ / L"pelmora.exe");
    ASSERT_EQ(win32test::WaitFirst(started.Get(), launcher_.hProcess), 0);
    const HANDLE viewer = win32test::OpenProcessOfWindow(viewerWindow);
    ASSERT_NE(viewer, nullptr);
    const std::uint32_t window = platform::ToSeam(LauncherWindow());
    EXPECT_EQ(Untimed(shell.OutputLine(), window), GetParam().windowRecord);
    EXPECT_FALSE(IsWindowVisible(taskbar));

    ASSERT_TRUE(TerminateProcess(launcher_.hProcess, 1));
    ASSERT_EQ(WaitForSingleObject(launcher_.hProcess, 60000), WAIT_OBJECT_0);
    const ULONGLONG killed = GetTickCount64();
    std::string gone = GetParam().gone;
    gone.replace(gone.find("PROCESS"), 7, std::to_string(launcher_.dwProcessId));
    EXPECT_EQ(Untimed(shell.OutputLine(), window), gone);
    EXPECT_EQ(Untimed(shell.OutputLine(), 0), GetParam().shown);
    EXPECT_TRUE(IsWindowVisible(taskbar));
    EXPECT_LT(GetTickCount64() - killed, 1000u) << "the taskbar came back late";

    held.Set();
    EXPECT_EQ(WaitForSingleObject(viewer, 60000), WAIT_OBJECT_0);
    CloseHandle(viewer);
    PostMessageW(taskbar, WM_CLOSE, 0, 0);
    EXPECT_EQ(shell.WaitForTheEnd(), 0u);
    EXPECT_EQ(shell.RestOfTheOutput(), "");  // nothing more, for either launcher
}

INSTANTIATE_TEST_SUITE_P(
    Win32, TheShellStandInWatchingLaunchers,
    ::testing::Values(
        GoneCase{"Text", u"--taskbar", "TIME ASK_SHELL_APP_WINDOW window=WINDOW",
                 "TIME LAUNCHER_GONE window=WINDOW process=PROCESS: ended without "
                 "ASK_SHELL_APP_LEAVING",
                 "TIME TASKBAR_SHOWN: the taskbar is shown again after a launcher that ended "
                 "without leaving"},
        GoneCase{"Json", u"--json --taskbar",
                 "{\"time\":\"TIME\",\"size\":232,\"code\":10,\"name\":\"ASK_SHELL_APP_WINDOW\","
                 "\"window\":WINDOW,\"problem\":null}",
                 "{\"time\":\"TIME\",\"event\":\"launcherGone\",\"window\":WINDOW,"
                 "\"process\":PROCESS}",
                 "{\"time\":\"TIME\",\"event\":\"taskbarShown\"}"}),
    [](const ::testing::TestParamInfo<GoneCase>& c) { return std::string(c.param.name); });

// One shell serves the mailslot: a second one ends at once with status 1 and says why; an
// argument it does not know ends it with status 2, --once among them (no record waits for a
// mailslot that did not exist).
TEST(TheShellStandInsArguments, RefuseASecondShellAndWhatItDoesNotKnow) {
    ShellStandIn first(u"");
    ASSERT_TRUE(first.Started());
    first.ErrorLine();  // serving
    ShellStandIn second(u"--json");
    EXPECT_EQ(second.WaitForTheEnd(), 1u);
    EXPECT_NE(second.RestOfTheErrors().find("another pelmora-shell serves it"),
              std::string::npos);
    for (const char16_t* wrong : {u"--once", u"--watch"}) {
        ShellStandIn refused(wrong);
        EXPECT_EQ(refused.WaitForTheEnd(), 2u);
        EXPECT_NE(refused.RestOfTheErrors().find("--help tells more"), std::string::npos);
    }
}

}  // namespace
