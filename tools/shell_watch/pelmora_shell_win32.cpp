// pelmora-shell for Windows: a stand-in for the device's shell, so that the launcher can be
// tried whole on a desktop. It serves the shell's event queue as the launcher's Win32 backend
// writes it, the mailslot \\.\mailslot\QueueNameOffAppsAskShellEvent, and prints each record as
// the host's pelmora-shell does; with --taskbar it also shows the shell's taskbar, the window of
// class "CTaskBar" that the launcher hides while it runs and shows again when it leaves. A
// launcher that announced its window and ended without its leaving record (killed, crashed) is
// said as such once its window is gone, and the taskbar it left hidden is shown again, as the
// shell that owns the taskbar would.
//
// A console program: what it prints reaches the terminal it was started from, or a redirect (a
// Windows program of the GUI subsystem has no standard output of its own).
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "shell/shell.h"
#include "tools/shell_watch/launcher_watch.h"
#include "tools/shell_watch/shell_record.h"

#include <windows.h>

namespace {

constexpr char kHelp[] =
    "usage: pelmora-shell [--json] [--taskbar]\n"
    "\n"
    "Serves the shell's event queue as the launcher writes it on Windows, the mailslot\n"
    "\\\\.\\mailslot\\QueueNameOffAppsAskShellEvent, and prints one line per record as it\n"
    "arrives: the time (UTC), the code by name (ASK_SHELL_APP_WINDOW, ASK_SHELL_APP_LEAVING, or\n"
    "code=N) and the window handle. A record of the wrong size or with reserved bytes set is\n"
    "shown as such, with all its bytes in hexadecimal. The mailslot exists only while\n"
    "pelmora-shell runs: a launcher started without it finds no queue, says so in its debug\n"
    "output, and its records are lost.\n"
    "\n"
    "A launcher that announced its window and then ended without its leaving record (killed,\n"
    "crashed) is said as a line of its own once its window is gone: LAUNCHER_GONE with its\n"
    "window and process id (with --json an object with \"event\":\"launcherGone\"). When\n"
    "several ended together and the records do not tell which of them wrote the leaving\n"
    "records that came, the line says \"uncertain\" and names them all.\n"
    "\n"
    "  --json      one JSON object per line instead\n"
    "  --taskbar   also show the shell's taskbar, a window of class \"CTaskBar\" at the bottom of\n"
    "              the screen, which the launcher hides while it runs and shows when it leaves;\n"
    "              when a launcher has gone without leaving and no other is left, the taskbar\n"
    "              is shown again and TASKBAR_SHOWN says so (\"event\":\"taskbarShown\")\n"
    "\n"
    "It runs until Ctrl-C, Ctrl-Break or the console's closing (with --taskbar also until its\n"
    "window is closed), and then ends with status 0.\n"
    "exit status: 0, 1 when the mailslot cannot be created (another pelmora-shell serves it) or\n"
    "read, 2 for wrong arguments.\n";

constexpr wchar_t kMailslot[] = L"\\\\.\\mailslot\\QueueNameOffAppsAskShellEvent";
constexpr wchar_t kTaskbarClass[] = L"CTaskBar";
constexpr wchar_t kTaskbarText[] =
    L"Pelmora shell: the taskbar (hidden while the launcher runs)";

// While launchers are watched the mailslot is read with this time-out, after which the watch
// looks whether one of them has gone.
constexpr DWORD kLookEveryMs = 250;

HANDLE g_stop = nullptr;     // set once the program is to end
int g_status = 0;            // the exit status, once a read failed
bool g_json = false;
HWND g_taskbar = nullptr;    // with --taskbar, the taskbar window

std::string Timestamp() {
    SYSTEMTIME now;
    GetSystemTime(&now);
    char text[40];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", now.wYear, now.wMonth,
                  now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    return text;
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
            SetEvent(g_stop);
            return TRUE;
        default:
            return FALSE;
    }
}

void Print(const std::string& line) {
    const std::string whole = line + "\n";
    std::fwrite(whole.data(), 1, whole.size(), stdout);
    std::fflush(stdout);
}

HWND WindowOf(std::uint32_t window) {
    return reinterpret_cast<HWND>(static_cast<std::intptr_t>(static_cast<std::int32_t>(window)));
}

// The launchers' windows as they were announced: the process that owned each when its record
// was read. A launcher still runs while its window exists and belongs to that process; once
// found gone, it stays so.
class Launchers {
public:
    void Announced(std::uint32_t window) {
        DWORD process = 0;
        GetWindowThreadProcessId(WindowOf(window), &process);
        m_processes[window] = process;
        m_ended.erase(window);
    }

    bool StillRuns(std::uint32_t window) {
        if (m_ended.count(window) != 0) return false;
        DWORD owner = 0;
        const HWND handle = WindowOf(window);
        const bool runs = IsWindow(handle) && GetWindowThreadProcessId(handle, &owner) != 0 &&
                          owner == m_processes[window];
        if (!runs) m_ended.insert(window);
        return runs;
    }

    std::uint32_t Process(std::uint32_t window) const {
        const auto it = m_processes.find(window);
        return it != m_processes.end() ? static_cast<std::uint32_t>(it->second) : 0;
    }

    // Forgets a launcher the watch has given its verdict, and holds no longer.
    void Forget(std::uint32_t window) {
        m_processes.erase(window);
        m_ended.erase(window);
    }

private:
    std::map<std::uint32_t, DWORD> m_processes;
    std::set<std::uint32_t> m_ended;
};

bool MailslotEmpty(HANDLE slot) {
    DWORD next = 0;
    return GetMailslotInfo(slot, nullptr, &next, nullptr, nullptr) && next == MAILSLOT_NO_MESSAGE;
}

// The taskbar a gone launcher left hidden is shown again, once no launcher is left that would
// want it hidden.
void ShowTheTaskbarAgain() {
    if (g_taskbar == nullptr || !IsWindow(g_taskbar) || IsWindowVisible(g_taskbar)) return;
    ShowWindow(g_taskbar, SW_SHOWNOACTIVATE);
    Print(shellwatch::TaskbarShownLine(Timestamp(), g_json));
}

// Reads the mailslot, one record at a time as they come, and prints each at once. While
// launchers are watched, every time the mailslot has stayed empty for a while it looks whether
// one has gone: a launcher writes its leaving before its window goes, so one whose window is
// gone while the mailslot is empty has gone without leaving.
DWORD WINAPI Watch(void* parameter) {
    const auto slot = static_cast<HANDLE>(parameter);
    std::vector<unsigned char> buffer(64 * 1024);  // a local mailslot message is at most this
    Launchers launchers;
    LauncherWatch watch([&](std::uint32_t window) { return launchers.StillRuns(window); });
    DWORD timeout = MAILSLOT_WAIT_FOREVER;
    for (;;) {
        const DWORD wanted = watch.Watching() ? kLookEveryMs : MAILSLOT_WAIT_FOREVER;
        if (wanted != timeout && SetMailslotInfo(slot, wanted)) timeout = wanted;
        DWORD got = 0;
        if (ReadFile(slot, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            const shellwatch::Received r = shellwatch::Read(Timestamp(), buffer.data(), got);
            Print(shellwatch::RecordLine(r, g_json));
            NoteShown(r, launchers, watch);
            continue;
        }
        if (const DWORD error = GetLastError(); error != ERROR_SEM_TIMEOUT) {
            std::fprintf(stderr, "pelmora-shell: cannot read the mailslot (error %lu)\n", error);
            g_status = 1;
            SetEvent(g_stop);
            return 1;
        }
        if (!watch.AnyEnded() || !MailslotEmpty(slot)) continue;
        bool anyGone = false;
        for (const LauncherWatch::Verdict& v : watch.Gone()) {
            const std::uint32_t process = launchers.Process(v.window);
            if (const auto line = VerdictLine(Timestamp(), v, process, g_json)) Print(*line);
            anyGone = anyGone || v.kind != LauncherWatch::Verdict::Left;
            launchers.Forget(v.window);
        }
        if (anyGone && !watch.Watching()) ShowTheTaskbarAgain();
    }
}

LRESULT CALLBACK TaskbarProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            const HDC dc = BeginPaint(window, &paint);
            RECT client;
            GetClientRect(window, &client);
            FillRect(dc, &client, GetSysColorBrush(COLOR_3DDKSHADOW));
            NONCLIENTMETRICSW metrics{};
            metrics.cbSize = sizeof metrics;
            SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
            const HFONT font = CreateFontIndirectW(&metrics.lfMessageFont);
            const HGDIOBJ previous = SelectObject(dc, font);
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, RGB(255, 255, 255));
            DrawTextW(dc, kTaskbarText, -1, &client,
                      DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            SelectObject(dc, previous);
            DeleteObject(font);
            EndPaint(window, &paint);
            return 0;
        }
        case WM_DESTROY:
            SetEvent(g_stop);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

// The taskbar: a bar along the bottom of the primary monitor's work area, which takes no focus.
HWND MakeTaskbar() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &TaskbarProcedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kTaskbarClass;
    if (RegisterClassExW(&wc) == 0) return nullptr;
    RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const HDC screen = GetDC(nullptr);
    const int height = MulDiv(40, GetDeviceCaps(screen, LOGPIXELSY), 96);
    ReleaseDC(nullptr, screen);
    const HWND window = CreateWindowExW(
        WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kTaskbarClass, L"Pelmora shell taskbar", WS_POPUP,
        work.left, work.bottom - height, work.right - work.left, height, nullptr, nullptr,
        wc.hInstance, nullptr);
    if (window != nullptr) {
        ShowWindow(window, SW_SHOWNOACTIVATE);
        UpdateWindow(window);
    }
    return window;
}

int Usage(const std::string& complaint) {
    std::fprintf(stderr, "pelmora-shell: %s (pelmora-shell --help tells more)\n",
                 complaint.c_str());
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    bool taskbar = false;
    for (int i = 1; i < argc; ++i) {
        const std::wstring argument = argv[i];
        if (argument == L"--help" || argument == L"-h") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (argument == L"--json") {
            g_json = true;
        } else if (argument == L"--taskbar") {
            taskbar = true;
        } else if (argument == L"--once") {
            // On the host the queue outlives its readers; a mailslot is gone with its reader.
            return Usage("--once has no use here: the mailslot exists only while pelmora-shell "
                         "runs, so no record waits for it when it starts");
        } else {
            char narrow[256];
            std::snprintf(narrow, sizeof narrow, "%ls", argument.c_str());
            return Usage(std::string("unknown argument '") + narrow + "'");
        }
    }

    g_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
    // Records of any size are taken, so that a wrong one is shown rather than refused.
    const HANDLE slot = CreateMailslotW(kMailslot, 0, MAILSLOT_WAIT_FOREVER, nullptr);
    if (slot == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        std::fprintf(stderr, "pelmora-shell: cannot create the mailslot %ls: %s\n", kMailslot,
                     error == ERROR_ALREADY_EXISTS ? "another pelmora-shell serves it"
                                                   : ("error " + std::to_string(error)).c_str());
        return 1;
    }
    if (taskbar && (g_taskbar = MakeTaskbar()) == nullptr) {
        std::fprintf(stderr, "pelmora-shell: cannot show the taskbar (error %lu)\n",
                     GetLastError());
        return 1;
    }
    const HANDLE watcher = CreateThread(nullptr, 0, &Watch, slot, 0, nullptr);
    if (watcher == nullptr) return 1;
    std::fprintf(stderr, "pelmora-shell: serving %ls%s; Ctrl-C ends\n", kMailslot,
                 taskbar ? " with the taskbar" : "");
    std::fflush(stderr);

    // The taskbar's messages are served until the end: the launcher hides and shows it with
    // messages this thread answers.
    for (;;) {
        const DWORD r = MsgWaitForMultipleObjects(1, &g_stop, FALSE, INFINITE, QS_ALLINPUT);
        if (r != WAIT_OBJECT_0 + 1) break;
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    // The watcher may be inside a read that never ends: the process's end stops it.
    if (g_taskbar != nullptr) DestroyWindow(g_taskbar);
    std::fflush(stdout);
    ExitProcess(static_cast<UINT>(g_status));
}
