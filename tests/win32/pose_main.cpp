// Brings the launcher's window up painted, with the Exit box below its button, and holds them
// there for a screenshot: a posed picture. In a run the launcher's window is never painted: its
// thread waits for the viewer without serving its queue, and after the launch it ends. So: the
// launcher runs with the probe as a held viewer, and meanwhile its window is made to paint by a
// paint message sent to it (sent messages are answered during the wait), and this program shows
// the system's Yes/No box with the launcher's text below the button, as the launcher would show
// it were its window served. Prints "ready" once both are drawn, waits for a line on its input,
// then closes the box, lets the viewer end and ends with the launcher's exit status.
//   pelmora_win32_pose.exe FOLDER   (FOLDER holds pelmora.exe and the probe as WT6explr.exe)
#include <cstdio>
#include <string>

#include "platform/win32/win32_backend.h"
#include "platform/win32/command_line.h"
#include "tests/win32/win32_test_support.h"

namespace {

// The system's Yes/No box with the launcher's text and caption, as the kit shows it.
DWORD WINAPI Ask(void*) {
    MessageBoxW(nullptr, L"\u9000\u51fa\u7a0b\u5e8f?", L"Exit", MB_YESNO);
    return 0;
}

int Fail(const char* what) {
    std::fprintf(stderr, "pelmora_win32_pose: %s\n", what);
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return Fail("usage: pelmora_win32_pose.exe FOLDER");
    std::wstring folder = argv[1];
    if (folder.back() != L'\\') folder += L'\\';
    win32test::NamedEvent started, release;
    win32test::ScopedEnvironment signal(L"PELMORA_PROBE_STARTED", started.Name());
    win32test::ScopedEnvironment held(L"PELMORA_PROBE_RELEASE", release.Name());

    const std::wstring program = folder + L"pelmora.exe";
    std::u16string line = platform::CommandLineFor(win32test::U16(program), u"document.txt");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION launcher{};
    if (!CreateProcessW(program.c_str(), reinterpret_cast<wchar_t*>(line.data()), nullptr, nullptr,
                        FALSE, 0, nullptr, nullptr, &startup, &launcher)) {
        return Fail("pelmora.exe cannot be started");
    }
    if (win32test::WaitFirst(started.Get(), launcher.hProcess) != 0) {
        return Fail("the launcher ended before its viewer ran");
    }
    const HWND window = FindWindowW(L"CPelmoraMainWnd", nullptr);
    if (window == nullptr) return Fail("the launcher's window is not there");
    InvalidateRect(window, nullptr, TRUE);
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(window, WM_PAINT, 0, 0, SMTO_NORMAL, 60000, &ignored);

    const HANDLE asker = CreateThread(nullptr, 0, &Ask, nullptr, 0, nullptr);
    HWND box = nullptr;
    for (int round = 0; round < 1000 && !(box != nullptr && IsWindowVisible(box)); ++round) {
        Sleep(10);
        box = FindWindowW(L"#32770", L"Exit");
    }
    if (box == nullptr || !IsWindowVisible(box)) return Fail("the Exit box did not come up");
    // Below the Exit button, so that both show.
    RECT boxRect{}, windowRect{};
    GetWindowRect(box, &boxRect);
    GetWindowRect(window, &windowRect);
    const int boxWidth = boxRect.right - boxRect.left;
    SetWindowPos(box, HWND_TOP, windowRect.left + (windowRect.right - windowRect.left - boxWidth) / 2,
                 windowRect.top + 450, 0, 0, SWP_NOSIZE);
    // The box's own thread draws it; a round trip through that thread waits for it.
    SendMessageTimeoutW(box, WM_NULL, 0, 0, SMTO_NORMAL, 60000, &ignored);
    Sleep(500);  // and Wine puts what was drawn on the X server

    std::printf("ready\n");
    std::fflush(stdout);
    char answer[16];
    std::fgets(answer, sizeof answer, stdin);  // at the end of the input too
    SendMessageW(GetDlgItem(box, IDNO), BM_CLICK, 0, 0);
    WaitForSingleObject(asker, 60000);
    CloseHandle(asker);
    release.Set();
    WaitForSingleObject(launcher.hProcess, 60000);
    DWORD status = 1;
    GetExitCodeProcess(launcher.hProcess, &status);
    CloseHandle(launcher.hThread);
    CloseHandle(launcher.hProcess);
    return static_cast<int>(status);
}
