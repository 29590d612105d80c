// Brings the launcher's window up painted and holds it there, for a screenshot: a posed
// picture. The launcher paints only while its loop serves messages with no quit waiting, which
// in a run happens only while its Exit box is up. So: the launcher runs with the probe as a held
// viewer, Exit is pressed meanwhile, the box comes up after the launch, and the box is moved
// below the Exit button so that the window and the box both show. Prints "ready" once it is
// drawn, waits for a line on its input, then answers No and ends with the launcher's exit
// status.
//   pelmora_win32_pose.exe FOLDER   (FOLDER holds pelmora.exe and the probe as WT6explr.exe)
#include <cstdio>
#include <string>

#include "platform/win32/win32_backend.h"
#include "platform/win32/command_line.h"
#include "tests/win32/win32_test_support.h"

namespace {

// One round trip through the launcher's thread: it returns once that thread serves messages.
void RoundTrip(HWND window) {
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 60000, &ignored);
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
    const LPARAM centre = MAKELPARAM(240, 360);  // the Exit button's centre in portrait
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, centre);
    PostMessageW(window, WM_LBUTTONUP, 0, centre);
    release.Set();

    // The box shows itself once its loop has run dry for the first time.
    HWND box = nullptr;
    for (int round = 0; round < 1000 && !(box != nullptr && IsWindowVisible(box)); ++round) {
        if (WaitForSingleObject(launcher.hProcess, 0) == WAIT_OBJECT_0) break;
        RoundTrip(window);
        box = FindWindowW(L"#32770", L"Exit");
    }
    if (box == nullptr || !IsWindowVisible(box)) return Fail("the Exit box did not come up");
    // The box comes up over the Exit button; it is moved below it, so that both show.
    RECT boxRect{}, windowRect{};
    GetWindowRect(box, &boxRect);
    GetWindowRect(window, &windowRect);
    const int boxWidth = boxRect.right - boxRect.left;
    SetWindowPos(box, nullptr, windowRect.left + (windowRect.right - windowRect.left - boxWidth) / 2,
                 windowRect.top + 450, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE);
    // The paint comes after the first round trip at the latest and is done by the second;
    // the launcher's thread then runs out of messages, and Wine puts what it painted on the X
    // server before that thread waits, which the third round trip waits for.
    for (int round = 0; round < 3; ++round) RoundTrip(window);

    std::printf("ready\n");
    std::fflush(stdout);
    char answer[16];
    std::fgets(answer, sizeof answer, stdin);  // at the end of the input too
    SendMessageW(GetDlgItem(box, IDNO), BM_CLICK, 0, 0);
    WaitForSingleObject(launcher.hProcess, 60000);
    DWORD status = 1;
    GetExitCodeProcess(launcher.hProcess, &status);
    CloseHandle(launcher.hThread);
    CloseHandle(launcher.hProcess);
    return static_cast<int>(status);
}
