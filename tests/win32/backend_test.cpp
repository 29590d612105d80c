// Contract tests of the Win32 backend on real Windows services (under Wine on this machine):
// files, the command line, child processes, windows and messages of this and another process,
// the message box, the display, the shell's queue and painting.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "platform/seam.h"
#include "platform/win32/command_line.h"
#include "platform/win32/win32_backend.h"
#include "tests/support/display_record.h"
#include "tests/win32/win32_test_support.h"

namespace {

using pelmora_test::DisplayRecord;
using win32test::NamedEvent;
using win32test::ScopedEnvironment;
using win32test::TempFolder;
using win32test::U16;

// Each test runs on a backend of its own, installed for it.
class Win32Test : public ::testing::Test {
protected:
    platform::Win32Backend backend_;
    platform::InForce inForce_{backend_};
};

std::u16string ProbePath() { return U16(win32test::OwnFolder() + L"pelmora_win32_probe.exe"); }

// The name of a table's case, for the test's name.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& c) {
    return c.param.name;
}

platform::ProcessInformation StartProbe(const std::u16string& commandLine = u"",
                                        const std::u16string& application = ProbePath()) {
    platform::ProcessInformation pi{};
    platform::ProcessCreate(application.c_str(), commandLine.c_str(), nullptr, nullptr, 0,
                            platform::device::kInheritCallerPriority, nullptr, nullptr, nullptr,
                            &pi);
    return pi;
}

void EndProbe(const platform::ProcessInformation& pi) {
    platform::ProcessWait(pi.hProcess, INFINITE);
    platform::HandleClose(pi.hThread);
    platform::HandleClose(pi.hProcess);
}

// --- Files -------------------------------------------------------------------------------------

class OpeningFiles : public Win32Test {
protected:
    TempFolder folder_;
};

TEST_F(OpeningFiles, ReadsARegularFileWhole) {
    const std::wstring path = folder_ / L"报告 1.txt";
    const char bytes[] = "hello\0world";
    ASSERT_TRUE(win32test::WriteBytes(path, bytes, 11));
    const std::u16string p = U16(path);

    EXPECT_EQ(platform::FileFind(p.c_str()), 1);
    const platform::Handle file = platform::FileOpen(p.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    ASSERT_NE(file, 0u);
    EXPECT_EQ(platform::FileSize(file), 11);
    char got[64] = {};
    std::uint32_t count = 0;
    EXPECT_EQ(platform::FileRead(file, got, sizeof got, &count), 1);
    EXPECT_EQ(std::string(got, count), std::string(bytes, 11));
    EXPECT_EQ(platform::FileRead(file, got, sizeof got, &count), 1);
    EXPECT_EQ(count, 0u);  // the end of the file
    platform::FileClose(file);
    EXPECT_EQ(platform::FileSize(file), -1);  // closed: no longer a file of the backend
}

TEST_F(OpeningFiles, RefusesWhatIsNotARegularFile) {
    const std::u16string folder = U16(folder_ / L"sub");
    CreateDirectoryW(reinterpret_cast<const wchar_t*>(folder.c_str()), nullptr);
    const std::u16string missing = U16(folder_ / L"missing.txt");
    for (const std::u16string& path :
         {folder, missing, std::u16string(u"NUL"), std::u16string(u"CON")}) {
        EXPECT_EQ(platform::FileOpen(path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL),
                  0u);
    }
    EXPECT_EQ(platform::FileFind(folder.c_str()), 1);  // it exists, but is no file
    EXPECT_EQ(platform::FileFind(missing.c_str()), 0);
}

TEST_F(OpeningFiles, RefusesWriteAccessToAReadOnlyFile) {
    const std::wstring path = folder_ / L"locked.ini";
    ASSERT_TRUE(win32test::WriteBytes(path, "x", 1));
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
    const std::u16string p = U16(path);
    for (const DWORD disposition : {OPEN_EXISTING, TRUNCATE_EXISTING, CREATE_ALWAYS}) {
        const platform::Handle written =
            platform::FileOpen(p.c_str(), GENERIC_WRITE, 0, disposition, FILE_ATTRIBUTE_NORMAL);
        EXPECT_EQ(written, 0u);
        if (written != 0) platform::FileClose(written);
    }
    EXPECT_EQ(win32test::ReadBytes(path), "x");  // not truncated
    const platform::Handle file =
        platform::FileOpen(p.c_str(), GENERIC_READ, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    EXPECT_NE(file, 0u);
    platform::FileClose(file);
}

TEST_F(Win32Test, ModuleFileNameIsTheProgramsPathCutToTheBufferWithTheCapacityAsResult) {
    wchar_t expected[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, expected, MAX_PATH);
    char16_t path[MAX_PATH];
    EXPECT_EQ(platform::ModuleFileName(path, MAX_PATH), length);
    EXPECT_EQ(std::u16string(path), U16(expected));

    char16_t cut[5];
    EXPECT_EQ(platform::ModuleFileName(cut, 5), 5u);
    EXPECT_EQ(std::u16string(cut), U16(std::wstring(expected, 4)));
}

// --- The command line --------------------------------------------------------------------------

struct DropCase {
    const char* name;
    const char16_t* whole;
    const char16_t* rest;
};
void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }

class DroppingTheProgramName : public ::testing::TestWithParam<DropCase> {};

TEST_P(DroppingTheProgramName, LeavesWhatTheDeviceGives) {
    EXPECT_EQ(std::u16string(platform::DropProgramName(GetParam().whole)),
              std::u16string(GetParam().rest));
}

INSTANTIATE_TEST_SUITE_P(
    Win32, DroppingTheProgramName,
    ::testing::Values(DropCase{"QuotedNameWithSpace", u"\"C:\\My Apps\\pelmora.exe\" doc.txt",
                               u"doc.txt"},
                      DropCase{"PlainName", u"C:\\pelmora.exe doc.txt", u"doc.txt"},
                      DropCase{"NameAlone", u"pelmora.exe", u""},
                      DropCase{"QuotedNameAlone", u"\"pelmora.exe\"", u""},
                      DropCase{"BlanksAfterNameGoTrailingStay", u"p.exe \t \"My Report.doc\"  ",
                               u"\"My Report.doc\"  "},
                      DropCase{"ClosingQuoteEndsTheName", u"\"p.exe\"doc", u"doc"},
                      DropCase{"BackslashBeforeQuoteInNameIsNoEscape", u"\"C:\\p\\\" doc", u"doc"},
                      DropCase{"UnclosedQuote", u"\"C:\\p.exe doc", u""},
                      DropCase{"EmptyName", u" doc", u"doc"}, DropCase{"Empty", u"", u""}),
    CaseName<DropCase>);

TEST(CommandLineFor, QuotesTheApplicationAndAddsTheCommandLine) {
    EXPECT_EQ(platform::CommandLineFor(u"C:\\a b\\v.exe", u"x y"), u"\"C:\\a b\\v.exe\" x y");
    EXPECT_EQ(platform::CommandLineFor(u"v.exe", u""), u"\"v.exe\"");
    EXPECT_EQ(platform::CommandLineFor(u"v\".exe", u"x"), u"");  // cannot be quoted
    EXPECT_EQ(platform::CommandLineFor(u"", u"x"), u"");
}

struct RoundTripCase {
    const char* name;
    const char16_t* commandLine;
};
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class TheCommandLineOfAChild : public Win32Test,
                               public ::testing::WithParamInterface<RoundTripCase> {
protected:
    TempFolder folder_;
};

// What the launcher hands to process creation is what the child's CommandLineGet gives.
TEST_P(TheCommandLineOfAChild, ArrivesExactlyWithTheProgramNameDropped) {
    const std::wstring record = folder_ / L"record.bin";
    ScopedEnvironment recordTo(L"PELMORA_PROBE_RECORD", record);
    const platform::ProcessInformation pi = StartProbe(GetParam().commandLine);
    ASSERT_NE(pi.hProcess, 0u);
    EndProbe(pi);
    EXPECT_EQ(win32test::ReadUtf16(record), std::u16string(GetParam().commandLine));
}

INSTANTIATE_TEST_SUITE_P(
    Win32, TheCommandLineOfAChild,
    ::testing::Values(RoundTripCase{"Spaces", u"My Report.doc"},
                      RoundTripCase{"QuotedPathNonAscii", u"\"C:\\My Files\\报告.doc\""},
                      RoundTripCase{"BackslashesAndQuotes", u"a\\\\\"b\" \\\\ \"c\\\""},
                      RoundTripCase{"Empty", u""},
                      RoundTripCase{"TabsAndTrailingBlanks", u"tab\there  "},
                      RoundTripCase{"ShellCharacters", u"$(rm x); echo `id` | & > < %PATH%"},
                      RoundTripCase{"SurrogatePair", u"\U0001F600 smile.txt"}),
    CaseName<RoundTripCase>);

// --- Child processes ---------------------------------------------------------------------------

class RunningAChild : public Win32Test {
protected:
    NamedEvent release_;
    ScopedEnvironment held_{L"PELMORA_PROBE_RELEASE", release_.Name()};
};

TEST_F(RunningAChild, WaitsForItsEndAndClosesItsHandles) {
    ScopedEnvironment exitWith(L"PELMORA_PROBE_EXIT", L"7");
    const platform::ProcessInformation pi = StartProbe();
    ASSERT_NE(pi.hProcess, 0u);
    EXPECT_NE(pi.hThread, 0u);
    EXPECT_NE(pi.dwProcessId, 0u);
    EXPECT_NE(pi.dwThreadId, 0u);

    EXPECT_EQ(platform::ProcessWait(pi.hProcess, 0), static_cast<std::uint32_t>(WAIT_TIMEOUT));
    EXPECT_EQ(platform::FileSize(pi.hProcess), -1);  // a process is no file
    release_.Set();
    EXPECT_EQ(platform::ProcessWait(pi.hProcess, INFINITE), WAIT_OBJECT_0);
    DWORD status = 0;
    EXPECT_TRUE(GetExitCodeProcess(platform::FromSeam<HANDLE>(pi.hProcess), &status));
    EXPECT_EQ(status, 7u);

    EXPECT_EQ(platform::HandleClose(pi.hThread), 1);
    EXPECT_EQ(platform::HandleClose(pi.hProcess), 1);
    EXPECT_EQ(platform::HandleClose(pi.hProcess), 0);
    EXPECT_EQ(platform::ProcessWait(pi.hProcess, 0), platform::device::kWaitFailed);
}

TEST_F(RunningAChild, RunsItAtTheCallersPriority) {
    const DWORD own = GetPriorityClass(GetCurrentProcess());
    ASSERT_TRUE(SetPriorityClass(GetCurrentProcess(), BELOW_NORMAL_PRIORITY_CLASS));
    const platform::ProcessInformation pi = StartProbe();
    SetPriorityClass(GetCurrentProcess(), own);
    ASSERT_NE(pi.hProcess, 0u);
    EXPECT_EQ(GetPriorityClass(platform::FromSeam<HANDLE>(pi.hProcess)),
              static_cast<DWORD>(BELOW_NORMAL_PRIORITY_CLASS));
    release_.Set();
    EndProbe(pi);
}

TEST_F(RunningAChild, StartsNothingThatIsNoProgram) {
    TempFolder folder;
    ASSERT_TRUE(win32test::WriteBytes(folder / L"viewer.bat", "@echo off\r\n", 11));
    ASSERT_TRUE(win32test::WriteBytes(folder / L"text.exe", "not a program", 13));
    for (const std::wstring& path :
         {folder / L"missing.exe", folder.Path(), folder / L"viewer.bat", folder / L"text.exe"}) {
        platform::ProcessInformation pi{};
        EXPECT_EQ(platform::ProcessCreate(U16(path).c_str(), u"doc.txt", nullptr, nullptr, 0,
                                          platform::device::kInheritCallerPriority, nullptr,
                                          nullptr, nullptr, &pi),
                  0);
        EXPECT_EQ(pi.hProcess, 0u);
    }
}

// --- A child's whole tree (PELMORA_WAIT=tree) --------------------------------------------------

struct TreeCase {
    const char* name;
    bool wholeTrees;        // the backend waits for whole trees
    const wchar_t* second;  // how the child starts the program it leaves behind
    bool secondWaitedFor;
};
void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.name; }

class WaitingForAChild : public Win32Test, public ::testing::WithParamInterface<TreeCase> {
protected:
    void SetUp() override { backend_.WaitForWholeTrees(GetParam().wholeTrees); }

    NamedEvent release_;
    ScopedEnvironment held_{L"PELMORA_PROBE_RELEASE", release_.Name()};
};

// The child starts a second program that outlives it and is held until the test lets it end.
// Waiting for a whole tree, the wait goes on after the child has ended, for as long as the
// second runs, and returns once the second has ended too; the child's own status is kept. A
// second that broke away from the child's job is not waited for, nor is anything without the
// whole tree asked for.
TEST_P(WaitingForAChild, LastsAsLongAsItsTreeOrTheChildAlone) {
    win32test::SecondProbe second(GetParam().second);
    ScopedEnvironment exitWith(L"PELMORA_PROBE_EXIT", L"7");
    const platform::ProcessInformation pi = StartProbe();
    ASSERT_NE(pi.hProcess, 0u);
    const HANDLE child = platform::FromSeam<HANDLE>(pi.hProcess);
    ASSERT_EQ(win32test::WaitFirst(second.Started(), child), 0) << "no second program started";
    ASSERT_TRUE(second.Running());

    release_.Set();
    ASSERT_EQ(WaitForSingleObject(child, 60000), WAIT_OBJECT_0);
    if (GetParam().secondWaitedFor) {
        EXPECT_EQ(platform::ProcessWait(pi.hProcess, 0), static_cast<std::uint32_t>(WAIT_TIMEOUT));
        EXPECT_EQ(platform::ProcessWait(pi.hProcess, 200),
                  static_cast<std::uint32_t>(WAIT_TIMEOUT));
        EXPECT_TRUE(second.Running());
        second.Release();
        EXPECT_EQ(platform::ProcessWait(pi.hProcess, INFINITE), WAIT_OBJECT_0);
        EXPECT_FALSE(second.Running()) << "the wait returned before the second had ended";
    } else {
        EXPECT_EQ(platform::ProcessWait(pi.hProcess, 60000), WAIT_OBJECT_0);
        EXPECT_TRUE(second.Running());
    }
    EXPECT_EQ(platform::ProcessWait(pi.hProcess, 0), WAIT_OBJECT_0);  // and stays so
    DWORD status = 0;
    EXPECT_TRUE(GetExitCodeProcess(child, &status));
    EXPECT_EQ(status, 7u);
    EXPECT_EQ(platform::HandleClose(pi.hThread), 1);
    EXPECT_EQ(platform::HandleClose(pi.hProcess), 1);
    EXPECT_EQ(platform::ProcessWait(pi.hProcess, 0), platform::device::kWaitFailed);
}

INSTANTIATE_TEST_SUITE_P(
    Win32, WaitingForAChild,
    ::testing::Values(TreeCase{"WholeTree", true, L"plain", true},
                      TreeCase{"WholeTreeWithASecondThatBreaksAway", true, L"breakaway", false},
                      TreeCase{"ChildAlone", false, L"plain", false}),
    CaseName<TreeCase>);

// What other threads send to the waiting thread's windows is answered while the tree's wait
// lasts, as in the wait for one process: here the second program is let end only once the
// message sent to a window of the waiting thread has been answered.
TEST_F(RunningAChild, WaitingForItsTreeAnswersSentMessages) {
    backend_.WaitForWholeTrees(true);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    const std::wstring className = win32test::UniqueName(L"PelmoraTreeWait-");
    wc.lpszClassName = className.c_str();
    ASSERT_NE(RegisterClassExW(&wc), 0);
    const HWND window = CreateWindowExW(0, className.c_str(), L"", WS_POPUP, 0, 0, 10, 10,
                                        nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(window, nullptr);

    win32test::SecondProbe second(L"plain");
    const platform::ProcessInformation pi = StartProbe();
    ASSERT_NE(pi.hProcess, 0u);
    ASSERT_EQ(win32test::WaitFirst(second.Started(), platform::FromSeam<HANDLE>(pi.hProcess)), 0);
    release_.Set();

    struct Sender {
        HWND window;
        const win32test::SecondProbe* second;
        bool answered = false;
    } sender{window, &second};
    const HANDLE thread = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            auto* s = static_cast<Sender*>(p);
            DWORD_PTR result = 1;
            s->answered =
                SendMessageTimeoutW(s->window, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &result) != 0;
            s->second->Release();
            return 0;
        },
        &sender, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(platform::ProcessWait(pi.hProcess, INFINITE), WAIT_OBJECT_0);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_TRUE(sender.answered);
    EXPECT_FALSE(second.Running());
    platform::HandleClose(pi.hThread);
    platform::HandleClose(pi.hProcess);
    DestroyWindow(window);
    UnregisterClassW(className.c_str(), wc.hInstance);
}

// --- Windows -----------------------------------------------------------------------------------

TEST_F(RunningAChild, ItsTopLevelWindowIsFoundByClassWhileItExists) {
    const std::wstring className = win32test::UniqueName(L"PelmoraProbeWindow-");
    NamedEvent started;
    ScopedEnvironment window(L"PELMORA_PROBE_WINDOW", className);
    ScopedEnvironment signal(L"PELMORA_PROBE_STARTED", started.Name());
    const platform::ProcessInformation pi = StartProbe();
    ASSERT_NE(pi.hProcess, 0u);
    ASSERT_EQ(win32test::WaitFirst(started.Get(), platform::FromSeam<HANDLE>(pi.hProcess)), 0);

    const std::u16string cls = U16(className);
    const platform::WindowHandle found = platform::WindowFind(cls.c_str(), nullptr);
    ASSERT_NE(found, 0u);
    DWORD owner = 0;
    GetWindowThreadProcessId(platform::FromSeam<HWND>(found), &owner);
    EXPECT_EQ(owner, pi.dwProcessId);
    EXPECT_EQ(platform::WindowFind(cls.c_str(), u"another title"), 0u);

    release_.Set();
    EndProbe(pi);
    EXPECT_EQ(platform::WindowFind(cls.c_str(), nullptr), 0u);
}

// What the seam's procedure of a test class received.
struct Received {
    std::uint32_t message;
    std::uint32_t wParam;
    std::int32_t lParam;
    bool operator==(const Received&) const = default;
};
std::vector<Received> g_received;

std::intptr_t Recording(platform::WindowHandle window, std::uint32_t message, std::uint32_t wParam,
                        std::int32_t lParam) {
    if (message == platform::UI_COMMAND_MESSAGE || message == WM_USER) {
        g_received.push_back({message, wParam, lParam});
        return 42;
    }
    return platform::MessageDefault(window, message, wParam, lParam);
}

class AWindowOfTheKit : public Win32Test {
protected:
    AWindowOfTheKit() {
        g_received.clear();
        platform::WindowRegisterClass({className_.c_str(), CS_DBLCLKS, &Recording});
        window_ = platform::WindowCreate(0, className_.c_str(), nullptr, 0, 0, 0, 480, 720, 0, 0);
    }
    ~AWindowOfTheKit() override {
        if (window_ != 0) platform::WindowDestroy(window_);
    }

    std::u16string className_ = U16(win32test::UniqueName(L"PelmoraTestClass-"));
    platform::WindowHandle window_ = 0;
};

TEST_F(AWindowOfTheKit, IsCreatedPlacedAndShownAsTheKitAsks) {
    ASSERT_NE(window_, 0u);
    // The system gives a top-level window a caption; the kit takes the style again without it.
    const std::uint32_t added = platform::WindowSetStyle(window_, 0);
    EXPECT_EQ(added & WS_CAPTION, WS_CAPTION);
    platform::Rect client{};
    EXPECT_EQ(platform::WindowClientRect(window_, &client), 1);
    EXPECT_EQ(client.right - client.left, 480);
    EXPECT_EQ(client.bottom - client.top, 720);

    EXPECT_EQ(platform::WindowSetPos(window_, window_, 0, 0, 720, 480, 0), 1);
    EXPECT_EQ(platform::WindowClientRect(window_, &client), 1);
    EXPECT_EQ(client.right - client.left, 720);
    EXPECT_EQ(client.bottom - client.top, 480);

    EXPECT_EQ(platform::WindowShow(window_, SW_SHOW), 0);  // it was hidden
    EXPECT_EQ(platform::WindowShow(window_, SW_SHOW), 1);
    EXPECT_EQ(platform::WindowBringToTop(window_), 1);
    EXPECT_EQ(platform::WindowFind(className_.c_str(), nullptr), window_);
    EXPECT_EQ(platform::WindowDestroy(window_), 1);
    EXPECT_EQ(platform::WindowShow(window_, SW_SHOW), 0);  // no such window
    window_ = 0;
}

TEST_F(AWindowOfTheKit, TheKitsCommandMessageKeepsItsNumberThroughTheSystem) {
    ASSERT_NE(window_, 0u);
    const UINT system = platform::Win32Backend::SystemMessage(platform::UI_COMMAND_MESSAGE);
    EXPECT_GE(system, 0xC000u);  // a registered window message
    EXPECT_LE(system, 0xFFFFu);

    EXPECT_EQ(platform::MessagePost(window_, platform::UI_COMMAND_MESSAGE, 0x00050065, -7), 1);
    platform::Message got{};
    EXPECT_EQ(platform::MessageGet(&got), 1);
    EXPECT_EQ(got.window, window_);
    EXPECT_EQ(got.message, platform::UI_COMMAND_MESSAGE);
    EXPECT_EQ(got.wParam, 0x00050065u);
    EXPECT_EQ(got.lParam, -7);
    EXPECT_EQ(platform::MessageDispatch(got), 42);
    EXPECT_EQ(platform::MessageSend(window_, platform::UI_COMMAND_MESSAGE, 201, 0), 42);
    EXPECT_EQ(g_received, (std::vector<Received>{{platform::UI_COMMAND_MESSAGE, 0x00050065, -7},
                                                 {platform::UI_COMMAND_MESSAGE, 201, 0}}));
}

// The seam's procedure sees 32-bit parameters; the default handling must get the whole ones,
// which for WM_SETTEXT is a pointer. The text lies above 4 GiB, where a cut pointer misses it.
TEST_F(AWindowOfTheKit, DefaultHandlingGetsTheWholeParameters) {
    ASSERT_NE(window_, 0u);
    auto* high = static_cast<wchar_t*>(
        VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE | MEM_TOP_DOWN, PAGE_READWRITE));
    ASSERT_NE(high, nullptr);
    ASSERT_GT(reinterpret_cast<std::uintptr_t>(high), 0xFFFFFFFFu);
    wcscpy(high, L"退出 title");
    EXPECT_TRUE(SetWindowTextW(platform::FromSeam<HWND>(window_), high));
    wchar_t title[32] = {};
    GetWindowTextW(platform::FromSeam<HWND>(window_), title, 32);
    EXPECT_EQ(std::wstring(title), L"退出 title");
    VirtualFree(high, 0, MEM_RELEASE);
}

TEST_F(Win32Test, TheQuitMessageEndsRetrievalWithItsCode) {
    platform::QuitPost(3);
    platform::Message got{};
    EXPECT_EQ(platform::MessageGet(&got), 0);
    EXPECT_EQ(got.wParam, 3u);
}

// --- The message box ---------------------------------------------------------------------------

struct Click {
    HWND owner;
    int button;
    void (*look)(HWND box) = nullptr;  // called with the box before the click
};

// Answers the box of the owner's thread: each message sent to the owner returns only once that
// thread serves its messages again, which it does inside the box once the box is up.
DWORD WINAPI ClickTheBox(void* parameter) {
    const auto* click = static_cast<const Click*>(parameter);
    for (int round = 0; round < 1000; ++round) {
        SendMessageW(click->owner, WM_NULL, 0, 0);
        const HWND box = FindWindowW(L"#32770", L"Exit");
        if (box != nullptr) {
            if (click->look != nullptr) click->look(box);
            SendMessageW(GetDlgItem(box, click->button), BM_CLICK, 0, 0);
            return 0;
        }
    }
    return 1;
}

struct BoxCase {
    const char* name;
    int button;
    int answer;
};
void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }

class TheMessageBox : public AWindowOfTheKit, public ::testing::WithParamInterface<BoxCase> {
protected:
    int ShowAnswering(int button, void (*look)(HWND box) = nullptr) {
        Click click{platform::FromSeam<HWND>(window_), button, look};
        const HANDLE clicker = CreateThread(nullptr, 0, &ClickTheBox, &click, 0, nullptr);
        const int answer = platform::MessageBoxShow(window_, u"退出程序?", u"Exit", 4);
        WaitForSingleObject(clicker, INFINITE);
        CloseHandle(clicker);
        return answer;
    }
};

TEST_P(TheMessageBox, AnswersWithTheButtonClicked) {
    ASSERT_NE(window_, 0u);
    EXPECT_EQ(ShowAnswering(GetParam().button), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(Win32, TheMessageBox,
                         ::testing::Values(BoxCase{"Yes", IDYES, 1}, BoxCase{"No", IDNO, 2}),
                         CaseName<BoxCase>);

// Watches, without a message of its own, for the box to come up, and answers No if it does.
struct BoxWatch {
    std::atomic<bool> done{false};
    std::atomic<bool> seen{false};
};
DWORD WINAPI WatchForTheBox(void* parameter) {
    auto* watch = static_cast<BoxWatch*>(parameter);
    while (!watch->done) {
        if (const HWND box = FindWindowW(L"#32770", L"Exit"); box != nullptr) {
            watch->seen = true;
            SendMessageW(GetDlgItem(box, IDNO), BM_CLICK, 0, 0);
        }
        Sleep(10);
    }
    return 0;
}

// A quit that waits when the box would open: the application is ending, so no answer could
// change anything and the box is not shown; the call answers 0 and the quit stays waiting.
TEST_F(TheMessageBox, IsNotShownWhileAQuitWaitsAndTheQuitStays) {
    ASSERT_NE(window_, 0u);
    platform::QuitPost(5);
    BoxWatch watch;
    const HANDLE watcher = CreateThread(nullptr, 0, &WatchForTheBox, &watch, 0, nullptr);
    const int answer = platform::MessageBoxShow(window_, u"退出程序?", u"Exit", 4);
    Sleep(100);  // a box shown by mistake would have been seen by now
    watch.done = true;
    WaitForSingleObject(watcher, INFINITE);
    CloseHandle(watcher);
    EXPECT_EQ(answer, 0);
    EXPECT_FALSE(watch.seen) << "the box was shown";
    platform::Message got{};
    EXPECT_EQ(platform::MessageGet(&got), 0);
    EXPECT_EQ(got.wParam, 5u);
}

// Each character drawn alone in the font, as black on white: the pixels' pattern.
std::vector<std::string> Glyphs(HFONT font, const std::wstring& characters) {
    std::vector<std::string> glyphs;
    const HDC dc = CreateCompatibleDC(nullptr);
    const HBITMAP bitmap = CreateBitmap(64, 64, 1, 32, nullptr);
    const HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    const HGDIOBJ oldFont = SelectObject(dc, font);
    for (const wchar_t c : characters) {
        RECT all{0, 0, 64, 64};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        SetTextColor(dc, RGB(0, 0, 0));
        SetBkMode(dc, TRANSPARENT);
        TextOutW(dc, 4, 4, &c, 1);
        std::string pattern;
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                pattern.push_back(GetPixel(dc, x, y) == RGB(255, 255, 255) ? '.' : '#');
            }
        }
        glyphs.push_back(pattern);
    }
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return glyphs;
}

std::vector<std::string> g_boxGlyphs;

// The box's text in the box's own font: where the face lacks the characters and nothing stands
// in for it, each is drawn as the same empty box (or not at all).
void LookAtTheText(HWND box) {
    const HWND text = FindWindowExW(box, nullptr, L"Static", L"退出程序?");
    const auto font = reinterpret_cast<HFONT>(SendMessageW(text, WM_GETFONT, 0, 0));
    g_boxGlyphs = Glyphs(
        font != nullptr ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)),
        L"退出程序\uE000");
}

// In CI's Wine prefix the system's dialog face is linked to a face with Chinese glyphs
// (scripts/wine_session.sh), so the box shows "退出程序?" as it reads.
TEST_F(TheMessageBox, DrawsItsChineseTextLegibly) {
    ASSERT_NE(window_, 0u);
    g_boxGlyphs.clear();
    EXPECT_EQ(ShowAnswering(IDNO, &LookAtTheText), 2);
    ASSERT_EQ(g_boxGlyphs.size(), 5u);
    const std::string unknown = g_boxGlyphs.back();  // a private-use character: no face has it
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NE(g_boxGlyphs[i].find('#'), std::string::npos) << "character " << i << " is blank";
        EXPECT_TRUE(g_boxGlyphs[i] != unknown) << "character " << i << " is drawn as a missing one";
        for (std::size_t j = 0; j < i; ++j) {
            EXPECT_TRUE(g_boxGlyphs[i] != g_boxGlyphs[j]) << "characters " << j << " and " << i
                                                          << " are drawn alike";
        }
    }
}

TEST_F(TheMessageBox, ShowsNoStyleButTheKitsYesNo) {
    EXPECT_EQ(platform::MessageBoxShow(window_, u"text", u"Exit", 0), 0);
}

// --- The display -------------------------------------------------------------------------------

DEVMODEW CurrentMode() {
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode);
    return mode;
}

struct Shape {
    DWORD orientation, width, height;
    bool operator==(const Shape&) const = default;
};
void PrintTo(const Shape& s, std::ostream* os) {
    *os << s.width << "x" << s.height << " turned " << s.orientation;
}
Shape ShapeOf(const DEVMODEW& mode) {
    return {mode.dmDisplayOrientation, mode.dmPelsWidth, mode.dmPelsHeight};
}

// By default the device's display is the simulated one, as on the host: the query gets the four
// orientations, each is kept, and the desktop's display is as it was whatever was asked.
TEST_F(Win32Test, ByDefaultTurnsTheSimulatedDisplayAndLeavesTheDesktopsAlone) {
    const Shape before = ShapeOf(CurrentMode());
    EXPECT_FALSE(backend_.UsesRealDisplay());
    EXPECT_EQ(backend_.Simulated().orientation, platform::device::kRotate90);
    platform::DisplaySettingsRecord query = DisplayRecord(platform::DM_DISPLAYQUERYORIENTATION, 0);
    EXPECT_EQ(platform::DisplayChange(nullptr, &query, 0, CDS_TEST, nullptr), 0);
    EXPECT_EQ(query.dmDisplayOrientation, 7u);  // 0, 90 (1), 180 (2) and 270 (4)
    for (const std::uint32_t turn :
         {platform::device::kRotate0, platform::device::kRotate180, platform::device::kRotate270,
          platform::device::kRotate90, platform::device::kRotate0}) {
        auto change = DisplayRecord(platform::device::kFieldOrientation, turn);
        EXPECT_EQ(platform::DisplayChange(nullptr, &change, 0, 0, nullptr), 0);
        EXPECT_EQ(backend_.Simulated().orientation, turn);
    }
    platform::DisplaySettingsRecord three = DisplayRecord(platform::device::kFieldOrientation, 3);
    EXPECT_EQ(platform::DisplayChange(nullptr, &three, 0, 0, nullptr), platform::device::kBadMode);
    EXPECT_EQ(backend_.Simulated().orientation, platform::device::kRotate0);
    EXPECT_EQ(ShapeOf(CurrentMode()), before);
}

// A desktop display for the real display service, scripted: a monitor of 1920x1080 standing in
// landscape that turns (or, where it cannot, refuses every other orientation) and records each
// change asked of it.
class ScriptedDesktop : public platform::DesktopDisplay {
public:
    struct Asked {
        Shape shape;
        DWORD flags;
        bool operator==(const Asked&) const = default;
    };

    bool Current(DEVMODEW* mode) override {
        if (!readable) return false;
        *mode = DEVMODEW{};
        mode->dmSize = sizeof *mode;
        mode->dmFields = DM_DISPLAYORIENTATION | DM_PELSWIDTH | DM_PELSHEIGHT;
        mode->dmDisplayOrientation = now.orientation;
        mode->dmPelsWidth = now.width;
        mode->dmPelsHeight = now.height;
        return true;
    }
    LONG Change(DEVMODEW* mode, DWORD flags) override {
        const Shape asked = ShapeOf(*mode);
        changes.push_back({asked, flags});
        if (!canTurn && asked.orientation != now.orientation) return DISP_CHANGE_BADMODE;
        if ((flags & CDS_TEST) == 0) now = asked;
        return DISP_CHANGE_SUCCESSFUL;
    }
    // The changes that were no test.
    std::vector<Asked> Made() const {
        std::vector<Asked> made;
        for (const Asked& c : changes) {
            if ((c.flags & CDS_TEST) == 0) made.push_back(c);
        }
        return made;
    }

    static constexpr Shape kLandscape{DMDO_DEFAULT, 1920, 1080};
    Shape now = kLandscape;
    bool canTurn = true;
    bool readable = true;
    std::vector<Asked> changes;
};

// The real display on a scripted desktop; End() is the backend's end, as at the program's exit.
class TheRealDisplay : public ::testing::Test {
protected:
    TheRealDisplay() { backend_->UseRealDisplay(desktop_); }

    std::int32_t Ask(std::uint32_t fields, std::uint32_t orientation, std::uint32_t flags,
                     std::uint32_t* answer = nullptr) {
        platform::DisplaySettingsRecord record = DisplayRecord(fields, orientation);
        const std::int32_t r = platform::DisplayChange(nullptr, &record, 0, flags, nullptr);
        if (answer != nullptr) *answer = record.dmDisplayOrientation;
        return r;
    }
    std::int32_t Turn(std::uint32_t orientation) {
        return Ask(platform::device::kFieldOrientation, orientation, 0);
    }
    void End() {
        inForce_.reset();
        backend_.reset();
    }

    ScriptedDesktop desktop_;  // outlives the backend, whose end puts the desktop back
    std::optional<platform::Win32Backend> backend_{std::in_place};
    std::optional<platform::InForce> inForce_{std::in_place, *backend_};
};

TEST_F(TheRealDisplay, AnswersTheQueryWithTheQuarterTurnsTheDesktopAcceptsAsTests) {
    std::uint32_t supported = 0;
    EXPECT_EQ(Ask(platform::DM_DISPLAYQUERYORIENTATION, 0, CDS_TEST, &supported), 0);
    EXPECT_EQ(supported, 7u);
    desktop_.canTurn = false;
    EXPECT_EQ(Ask(platform::DM_DISPLAYQUERYORIENTATION, 0, CDS_TEST, &supported), 0);
    EXPECT_EQ(supported, 0u);
    EXPECT_TRUE(desktop_.Made().empty());
    EXPECT_EQ(desktop_.now, ScriptedDesktop::kLandscape);
}

struct EndCase {
    const char* name;
    bool explicitRestore;  // RestoreDisplay() before the backend ends
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class TurningTheRealDisplay : public TheRealDisplay,
                              public ::testing::WithParamInterface<EndCase> {};

// The device's 90 and 270 are the desktop's 1 and 3, with width and height swapped; whatever it
// was turned to, the desktop stands as at the start once the backend is done, and only one
// change puts it back.
TEST_P(TurningTheRealDisplay, PutsTheDesktopsStartBackAtTheEnd) {
    EXPECT_EQ(Turn(platform::device::kRotate90), 0);
    EXPECT_EQ(desktop_.now, (Shape{DMDO_90, 1080, 1920}));
    EXPECT_EQ(Turn(platform::device::kRotate270), 0);
    EXPECT_EQ(desktop_.now, (Shape{DMDO_270, 1080, 1920}));
    if (GetParam().explicitRestore) {
        backend_->RestoreDisplay();
        EXPECT_EQ(desktop_.now, ScriptedDesktop::kLandscape);
    }
    End();
    EXPECT_EQ(desktop_.now, ScriptedDesktop::kLandscape);
    EXPECT_EQ(desktop_.Made(),
              (std::vector<ScriptedDesktop::Asked>{{{DMDO_90, 1080, 1920}, 0},
                                                    {{DMDO_270, 1080, 1920}, 0},
                                                    {ScriptedDesktop::kLandscape, 0}}));
}

INSTANTIATE_TEST_SUITE_P(Win32, TurningTheRealDisplay,
                         ::testing::Values(EndCase{"AtTheBackendsEnd", false},
                                           EndCase{"RestoredThenEnded", true}),
                         CaseName<EndCase>);

// A display the launcher never turned is not touched at the end, even where the user turned it
// meanwhile; one already back at its start needs nothing either.
TEST_F(TheRealDisplay, LeavesADesktopAloneThatNeedsNothingPutBack) {
    EXPECT_EQ(Ask(platform::device::kFieldOrientation, platform::device::kRotate90, CDS_TEST), 0);
    desktop_.now = Shape{DMDO_180, 1920, 1080};  // the user's own turn
    backend_->RestoreDisplay();
    EXPECT_EQ(desktop_.now, (Shape{DMDO_180, 1920, 1080}));

    desktop_.now = ScriptedDesktop::kLandscape;
    EXPECT_EQ(Turn(platform::device::kRotate0), 0);  // its own orientation
    End();
    EXPECT_EQ(desktop_.Made(),
              (std::vector<ScriptedDesktop::Asked>{{ScriptedDesktop::kLandscape, 0}}));
}

// Where the desktop cannot turn (as under Wine), the change fails and the display is left as it
// is; settings that cannot be read at the start could not be put back, so nothing is changed.
TEST_F(TheRealDisplay, ChangesNothingItCouldNotPutBack) {
    desktop_.canTurn = false;
    EXPECT_EQ(Turn(platform::device::kRotate90), DISP_CHANGE_BADMODE);
    EXPECT_EQ(desktop_.now, ScriptedDesktop::kLandscape);

    ScriptedDesktop unreadable;
    unreadable.readable = false;
    backend_->UseRealDisplay(unreadable);
    std::uint32_t supported = 0;
    EXPECT_EQ(Ask(platform::DM_DISPLAYQUERYORIENTATION, 0, CDS_TEST, &supported),
              DISP_CHANGE_FAILED);
    unreadable.readable = true;
    EXPECT_EQ(Turn(platform::device::kRotate90), DISP_CHANGE_FAILED);
    End();
    EXPECT_TRUE(unreadable.changes.empty());
}

TEST_F(TheRealDisplay, RefusesWhatTheDeviceDoesNotDefine) {
    EXPECT_EQ(Turn(3), platform::device::kBadMode);
    EXPECT_EQ(Ask(0, 0, CDS_TEST), DISP_CHANGE_BADPARAM);
    EXPECT_TRUE(desktop_.changes.empty());
}

// --- The shell's queue -------------------------------------------------------------------------

class TheShellQueue : public Win32Test {
protected:
    std::u16string name_ = U16(win32test::UniqueName(L"PelmoraTestQueue-"));
    platform::MsgQueueOptions writer_{20, platform::MSGQUEUE_ALLOW_BROKEN, 16, 232, 0};
};

TEST_F(TheShellQueue, CannotBeOpenedBeforeTheShellCreatesIt) {
    EXPECT_EQ(platform::QueueOpen(name_.c_str(), &writer_), 0u);
}

TEST_F(TheShellQueue, CarriesEachRecordWholeToTheShell) {
    const std::wstring path = L"\\\\.\\mailslot\\" + std::wstring(name_.begin(), name_.end());
    const HANDLE slot = CreateMailslotW(path.c_str(), 0, 0, nullptr);
    ASSERT_NE(slot, INVALID_HANDLE_VALUE);
    const platform::Handle queue = platform::QueueOpen(name_.c_str(), &writer_);
    ASSERT_NE(queue, 0u);

    platform::AskShellRecord record{};
    record.code = 10;
    record.windowHandle = 0x0002004E;
    record.reserved[223] = 0x5A;
    EXPECT_EQ(platform::QueueWrite(queue, &record, sizeof record, 0, 0), 1);
    char oversize[233] = {};
    EXPECT_EQ(platform::QueueWrite(queue, oversize, sizeof oversize, 0, 0), 0);
    std::uint32_t count = 0;
    EXPECT_EQ(platform::FileRead(queue, oversize, 1, &count), 0);  // a queue is no file

    platform::AskShellRecord got{};
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(slot, &got, sizeof got + 1, &read, nullptr));
    EXPECT_EQ(read, sizeof record);
    EXPECT_EQ(std::memcmp(&got, &record, sizeof record), 0);
    DWORD next = 0;
    GetMailslotInfo(slot, nullptr, &next, nullptr, nullptr);
    EXPECT_EQ(next, static_cast<DWORD>(MAILSLOT_NO_MESSAGE));  // the oversize one never went

    platform::MsgQueueOptions reader = writer_;
    reader.bReadAccess = 1;
    EXPECT_EQ(platform::QueueOpen(name_.c_str(), &reader), 0u);
    platform::HandleClose(queue);
    CloseHandle(slot);
}

// --- Painting ----------------------------------------------------------------------------------

constexpr std::uint32_t kRed = 0x000000FF;

std::intptr_t Painting(platform::WindowHandle window, std::uint32_t message, std::uint32_t wParam,
                       std::int32_t lParam) {
    if (message != WM_PAINT) return platform::MessageDefault(window, message, wParam, lParam);
    const platform::Handle canvas = platform::PaintBegin(window);
    platform::PaintFill(canvas, {0, 0, 280, 100}, kRed);
    platform::PaintText(canvas, u"退出", {0, 0, 280, 100}, 0x00FFFFFF);
    platform::PaintEnd(window, canvas);
    return 0;
}

TEST_F(Win32Test, PaintingFillsAndWritesCentredInTheColoursGiven) {
    const std::u16string className = U16(win32test::UniqueName(L"PelmoraPaintClass-"));
    ASSERT_EQ(platform::WindowRegisterClass({className.c_str(), 0, &Painting}), 1);
    const platform::WindowHandle window =
        platform::WindowCreate(0, className.c_str(), nullptr, WS_POPUP, 0, 0, 280, 100, 0, 0);
    ASSERT_NE(window, 0u);
    const HWND hwnd = platform::FromSeam<HWND>(window);
    platform::WindowShow(window, SW_SHOW);
    UpdateWindow(hwnd);

    const HDC dc = GetDC(hwnd);
    EXPECT_EQ(GetPixel(dc, 2, 2), kRed);
    // The text is drawn in the middle and nowhere near the edges.
    int lit = 0, litAtEdges = 0;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 280; ++x) {
            if (GetPixel(dc, x, y) != kRed) {
                ++lit;
                if (x < 80 || x >= 200) ++litAtEdges;
            }
        }
    }
    ReleaseDC(hwnd, dc);
    EXPECT_GT(lit, 100);
    EXPECT_EQ(litAtEdges, 0);
    platform::WindowDestroy(window);
}

}  // namespace
