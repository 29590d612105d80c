// The child program of the Windows tests, and their recording viewer: it does what its
// environment asks, so that each test shows one behaviour of a real second process.
//   PELMORA_PROBE_RECORD   file that receives the command line it was given (UTF-16LE), as the
//                          device would give it (its own name dropped)
//   PELMORA_PROBE_WINDOW   class of a top-level window it creates
//   PELMORA_PROBE_STARTED  event it sets once the above is done
//   PELMORA_PROBE_RELEASE  event it waits for, serving its window meanwhile, before it ends
//   PELMORA_PROBE_EXIT     its exit status (0 when not set)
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

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    if (const std::wstring path = Environment(L"PELMORA_PROBE_RECORD"); !path.empty()) Record(path);
    if (const std::wstring cls = Environment(L"PELMORA_PROBE_WINDOW"); !cls.empty()) {
        CreateWindowOfClass(cls);
    }
    if (const std::wstring name = Environment(L"PELMORA_PROBE_STARTED"); !name.empty()) {
        if (const HANDLE started = OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str())) {
            SetEvent(started);
            CloseHandle(started);
        }
    }
    if (const std::wstring name = Environment(L"PELMORA_PROBE_RELEASE"); !name.empty()) {
        if (const HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, name.c_str())) {
            WaitServing(release);
            CloseHandle(release);
        }
    }
    const std::wstring exitCode = Environment(L"PELMORA_PROBE_EXIT");
    return exitCode.empty() ? 0 : _wtoi(exitCode.c_str());
}
