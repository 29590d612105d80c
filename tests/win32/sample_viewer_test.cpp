// The sample viewer as a Windows program (build-windows/WT6explr.exe, under Wine here): what
// its window shows of its arguments and of the document, how it closes, and that it writes
// nothing to the standard output and error it was given.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32/command_line.h"
#include "platform/win32/win32_backend.h"
#include "tests/win32/win32_test_support.h"

namespace {

using win32test::TempFolder;

struct Found {
    DWORD process;
    HWND window;
};

BOOL CALLBACK FindViewerWindow(HWND window, LPARAM parameter) {
    auto* found = reinterpret_cast<Found*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (owner != found->process || std::wstring(name) != L"PelmoraSampleViewer") return TRUE;
    found->window = window;
    return FALSE;
}

std::wstring TextOf(HWND window) {
    wchar_t text[4096] = {};
    DWORD_PTR length = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text), SMTO_NORMAL,
                        10000, &length);
    return text;
}

// The viewer started with a command line and its standard output and error going to a pipe.
class TheSampleViewer : public ::testing::Test {
protected:
    // With its window looked for: true once it is up and visible.
    bool Start(const std::u16string& commandLine, bool withWindow = true) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE write = nullptr;
        if (!CreatePipe(&read_, &write, &inherit, 0)) return false;
        SetHandleInformation(read_, HANDLE_FLAG_INHERIT, 0);
        const std::wstring program = win32test::OwnFolder() + L"..\\WT6explr.exe";
        std::u16string line = platform::CommandLineFor(win32test::U16(program), commandLine);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nullptr;
        startup.hStdOutput = write;
        startup.hStdError = write;
        const BOOL started =
            CreateProcessW(program.c_str(), reinterpret_cast<wchar_t*>(line.data()), nullptr,
                           nullptr, TRUE, 0, nullptr, nullptr, &startup, &viewer_);
        CloseHandle(write);
        if (!started || !withWindow) return started != FALSE;
        // Under Wine the viewer may count as waiting for input before its window exists: the
        // window is looked for again every 20 ms, until it shows or the viewer has ended (the
        // bound only ends a broken run).
        WaitForInputIdle(viewer_.hProcess, 60000);
        for (int round = 0; round < 3000; ++round) {
            Found found{viewer_.dwProcessId, nullptr};
            EnumWindows(&FindViewerWindow, reinterpret_cast<LPARAM>(&found));
            if (found.window != nullptr && IsWindowVisible(found.window)) {
                window_ = found.window;
                text_ = FindWindowExW(window_, nullptr, L"Static", nullptr);
                return true;
            }
            if (WaitForSingleObject(viewer_.hProcess, 20) == WAIT_OBJECT_0) break;
        }
        ADD_FAILURE() << "no window of the viewer";
        return false;
    }

    void TearDown() override {
        if (viewer_.hProcess != nullptr) {
            if (WaitForSingleObject(viewer_.hProcess, 0) != WAIT_OBJECT_0) {
                TerminateProcess(viewer_.hProcess, 1);
            }
            CloseHandle(viewer_.hThread);
            CloseHandle(viewer_.hProcess);
        }
        if (read_ != nullptr) CloseHandle(read_);
    }

    DWORD WaitForTheEnd() {
        DWORD status = STILL_ACTIVE;
        if (WaitForSingleObject(viewer_.hProcess, 60000) == WAIT_OBJECT_0) {
            GetExitCodeProcess(viewer_.hProcess, &status);
        }
        return status;
    }

    // What reached the pipe, once the viewer has ended.
    std::string Printed() { return win32test::Available(read_); }

    TempFolder folder_;
    PROCESS_INFORMATION viewer_{};
    HANDLE read_ = nullptr;
    HWND window_ = nullptr;
    HWND text_ = nullptr;
};

// A document whose name is Chinese with a space, whose text holds guillemets and Chinese: all
// of it arrives and is shown as it is, with every argument Windows split from the command line.
TEST_F(TheSampleViewer, ShowsItsArgumentsAndTheDocumentsStartInItsWindow) {
    const std::wstring document = folder_ / L"报告 2024.doc";
    const char text[] = "\xC2\xAB" "Bonjour" "\xC2\xBB \xE4\xB8\x96\xE7\x95\x8C\r\nline 2\r\n";
    ASSERT_TRUE(win32test::WriteBytes(document, text, sizeof text - 1));
    ASSERT_TRUE(
        Start(u"--close-after=60000 \"" + win32test::U16(document) + u"\" \"two words\""));

    const std::wstring shown = TextOf(text_);
    const std::wstring expected = L"WT6explr.exe received 3 arguments:\r\n"
                                  L"  1: «--close-after=60000»\r\n"
                                  L"  2: «" + document + L"»\r\n"
                                  L"  3: «two words»\r\n"
                                  L"The start of «" + document + L"»:\r\n"
                                  L"  | «Bonjour» 世界\r\n"
                                  L"  | line 2\r\n";
    EXPECT_EQ(shown.substr(0, expected.size()), expected);
    wchar_t title[256] = {};
    GetWindowTextW(window_, title, 256);
    EXPECT_EQ(std::wstring(title), L"报告 2024.doc - WT6explr.exe");

    PostMessageW(window_, WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_EQ(WaitForTheEnd(), 0u);
    EXPECT_EQ(Printed(), "");
}

TEST_F(TheSampleViewer, SaysSoWhenTheDocumentCannotBeOpened) {
    const std::wstring missing = folder_ / L"missing.doc";
    ASSERT_TRUE(Start(u"\"" + win32test::U16(missing) + u"\" --close-after=60000"));
    EXPECT_NE(TextOf(text_).find(L"The document «" + missing + L"» cannot be opened."),
              std::wstring::npos)
        << TextOf(text_);
    PostMessageW(window_, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(WaitForTheEnd(), 0u);
}

struct CloseCase {
    const char* name;
    const char16_t* commandLine;
    UINT message;  // posted to the window; 0 for none, and then the window is not looked for
};
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class ClosingTheSampleViewer : public TheSampleViewer,
                               public ::testing::WithParamInterface<CloseCase> {};

// A click or a key closes it, and so does the time its command line gives; it ends with status 0
// and prints nothing.
TEST_P(ClosingTheSampleViewer, EndsItWithStatusZeroPrintingNothing) {
    ASSERT_TRUE(Start(GetParam().commandLine, GetParam().message != 0));
    if (GetParam().message == WM_LBUTTONUP) {
        PostMessageW(window_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 20));
    }
    if (GetParam().message != 0) PostMessageW(window_, GetParam().message, 0, MAKELPARAM(20, 20));
    EXPECT_EQ(WaitForTheEnd(), 0u);
    EXPECT_EQ(Printed(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Win32, ClosingTheSampleViewer,
    ::testing::Values(CloseCase{"Click", u"doc.txt --close-after=60000", WM_LBUTTONUP},
                      CloseCase{"Key", u"doc.txt --close-after=60000", WM_KEYDOWN},
                      CloseCase{"Time", u"--close-after=100 doc.txt", 0},
                      CloseCase{"TimeWithoutDocument", u"--close-after=100", 0}),
    [](const ::testing::TestParamInfo<CloseCase>& c) { return std::string(c.param.name); });

}  // namespace
