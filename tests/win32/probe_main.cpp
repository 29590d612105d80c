// The child program of the Windows tests, and their recording viewer: it does what its
// environment asks, so that each test shows one behaviour of a real second process.
//   PELMORA_PROBE_RECORD   file that receives the command line it was given (UTF-16LE), as the
//                          device would give it (its own name dropped)
//   PELMORA_PROBE_WINDOW   class of a top-level window it creates
//   PELMORA_PROBE_STARTED  event it sets once the above is done
//   PELMORA_PROBE_RELEASE  event it waits for, serving its window meanwhile, before it ends
//   PELMORA_PROBE_EXIT     its exit status (0 when not set)
//   PELMORA_PROBE_SECOND   "plain" or "breakaway": it starts a second probe, which it does not
//                          wait for, before it sets its event; with "breakaway" the second is
//                          created with CREATE_BREAKAWAY_FROM_JOB. The second probe is given
//                          PELMORA_PROBE_SECOND_RECORD, _WINDOW, _STARTED, _RELEASE and _EXIT as
//                          its PELMORA_PROBE_RECORD and the others, and none of the first's own.
//                          A second that cannot be started ends the first at once, with status 3.
#include <string>

#include "platform/win32/win32_backend.h"
#include "platform/win32/command_line.h"

namespace {

std::wstring Environment(const wchar_t* name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

void Record(const std::wstring& path) {
    const auto whole = reinterpret_cast<const char16_t*>(GetCommandLineW());
    const std::u16string_view line = platform::DropProgramName(whole);
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size() * sizeof(char16_t)), &written,
              nullptr);
    CloseHandle(file);
}

void CreateWindowOfClass(const std::wstring& className) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = className.c_str();
    RegisterClassExW(&wc);
    CreateWindowExW(0, className.c_str(), L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                    wc.hInstance, nullptr);
}

// Waits for the event while serving the thread's windows, so that a caller's messages to them
// are answered.
void WaitServing(HANDLE event) {
    for (;;) {
        const DWORD r = MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_ALLINPUT);
        if (r != WAIT_OBJECT_0 + 1) return;
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
}

// Starts this program again as the second probe; false when it cannot be started.
bool StartSecond(const std::wstring& mode) {
    for (const wchar_t* name : {L"RECORD", L"WINDOW", L"STARTED", L"RELEASE", L"EXIT", L"SECOND"}) {
        const std::wstring own = std::wstring(L"PELMORA_PROBE_") + name;
        const std::wstring its =
            Environment((L"PELMORA_PROBE_SECOND_" + std::wstring(name)).c_str());
        SetEnvironmentVariableW(own.c_str(), its.empty() ? nullptr : its.c_str());
    }
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return false;
    std::wstring line = L"\"" + std::wstring(path) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    const DWORD flags = mode == L"breakaway" ? CREATE_BREAKAWAY_FROM_JOB : 0;
    if (!CreateProcessW(path, line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr,
                        &startup, &started)) {
        return false;
    }
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return true;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    if (const std::wstring path = Environment(L"PELMORA_PROBE_RECORD"); !path.empty()) Record(path);
    if (const std::wstring cls = Environment(L"PELMORA_PROBE_WINDOW"); !cls.empty()) {
        CreateWindowOfClass(cls);
    }
    // Its own settings, read before the second's take their place.
    const std::wstring startedName = Environment(L"PELMORA_PROBE_STARTED");
    const std::wstring releaseName = Environment(L"PELMORA_PROBE_RELEASE");
    const std::wstring exitCode = Environment(L"PELMORA_PROBE_EXIT");
    if (const std::wstring second = Environment(L"PELMORA_PROBE_SECOND"); !second.empty()) {
        if (!StartSecond(second)) return 3;
    }
    if (!startedName.empty()) {
        if (const HANDLE started = OpenEventW(EVENT_MODIFY_STATE, FALSE, startedName.c_str())) {
            SetEvent(started);
            CloseHandle(started);
        }
    }
    if (!releaseName.empty()) {
        if (const HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, releaseName.c_str())) {
            WaitServing(release);
            CloseHandle(release);
        }
    }
    return exitCode.empty() ? 0 : _wtoi(exitCode.c_str());
}
