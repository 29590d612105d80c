// The device's shell for one run of the Windows launcher under Wine, for make_win32_trace.sh: a
// visible top-level window of class "CTaskBar" on a thread of its own (the launcher hides and
// shows it with messages that thread answers) and the shell queue's mailslot. It starts the
// launcher with the given command line from the launcher's own folder, closes the sample
// viewer with a key once its window shows, waits for the launcher's end, prints
// each record the launcher wrote to the queue and ends with the launcher's exit status.
//   stand_in_shell.exe LAUNCHER COMMAND_LINE
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/win32/stand_in_taskbar.h"

namespace {

int Fail(const char* what) {
    std::fprintf(stderr, "stand_in_shell: %s failed (error %lu)\n", what, GetLastError());
    return 125;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fputs("usage: stand_in_shell.exe LAUNCHER COMMAND_LINE\n", stderr);
        return 125;
    }
    const std::wstring launcher = argv[1];
    const std::wstring folder = launcher.substr(0, launcher.rfind(L'\\') + 1);

    const HANDLE slot =
        CreateMailslotW(L"\\\\.\\mailslot\\QueueNameOffAppsAskShellEvent", 0, 0, nullptr);
    if (slot == INVALID_HANDLE_VALUE) return Fail("CreateMailslotW");
    const win32test::StandInTaskbar taskbar;
    if (!taskbar.Serving()) return Fail("CreateThread");

    std::wstring line = L"\"" + launcher + L"\" " + argv[2];
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION run{};
    if (!CreateProcessW(launcher.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.c_str(), &startup, &run)) {
        return Fail("CreateProcessW");
    }
    // The sample viewer stays until a click or a key: it is given a key once its window is
    // there, as a user would, so that its command line is the launch's own.
    bool viewerClosed = false;
    while (WaitForSingleObject(run.hProcess, 100) == WAIT_TIMEOUT) {
        const HWND viewer = FindWindowW(L"PelmoraSampleViewer", nullptr);
        if (viewer != nullptr && !viewerClosed) {
            viewerClosed = PostMessageW(viewer, WM_KEYDOWN, VK_SPACE, 0) != FALSE;
        }
    }
    DWORD status = 0;
    GetExitCodeProcess(run.hProcess, &status);
    CloseHandle(run.hThread);
    CloseHandle(run.hProcess);

    for (;;) {
        DWORD next = 0;
        if (!GetMailslotInfo(slot, nullptr, &next, nullptr, nullptr) ||
            next == MAILSLOT_NO_MESSAGE) {
            break;
        }
        unsigned char record[512];
        DWORD size = 0;
        if (!ReadFile(slot, record, sizeof record, &size, nullptr)) break;
        std::uint32_t code = 0;
        std::uint32_t window = 0;
        if (size >= 8) {
            std::memcpy(&code, record, 4);
            std::memcpy(&window, record + 4, 4);
        }
        std::printf("record: %lu bytes, code %u, window 0x%x\n", size, code, window);
    }
    std::printf("taskbar visible at the end: %s\n", taskbar.Visible() ? "yes" : "no");
    std::printf("launcher exit status: %lu\n", status);

    CloseHandle(slot);
    return static_cast<int>(status);
}
