// The shell's taskbar for the Windows tests and the stand-in shell: a visible top-level window
// of class "CTaskBar", served by a thread of its own, since the launcher hides and shows it with
// messages that thread must answer. Needs <windows.h> alone, so that a program built apart from
// the tests can take it too.
#pragma once

#include <windows.h>

namespace win32test {

class StandInTaskbar {
public:
    StandInTaskbar() {
        ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = CreateThread(nullptr, 0, &StandInTaskbar::Serve, this, 0, &threadId_);
        if (thread_ != nullptr) WaitForSingleObject(ready_, INFINITE);
    }
    ~StandInTaskbar() {
        if (thread_ != nullptr) {
            PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
            WaitForSingleObject(thread_, INFINITE);
            CloseHandle(thread_);
        }
        if (ready_ != nullptr) CloseHandle(ready_);
    }
    StandInTaskbar(const StandInTaskbar&) = delete;
    StandInTaskbar& operator=(const StandInTaskbar&) = delete;

    // False when its thread could not be started: then there is no window.
    bool Serving() const { return thread_ != nullptr; }
    HWND Window() const { return window_; }
    bool Visible() const { return IsWindowVisible(window_) != FALSE; }

private:
    static DWORD WINAPI Serve(void* parameter) {
        auto* self = static_cast<StandInTaskbar*>(parameter);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"CTaskBar";
        RegisterClassExW(&wc);
        self->window_ = CreateWindowExW(WS_EX_TOOLWINDOW, L"CTaskBar", L"", WS_POPUP, 0, 440, 720,
                                        40, nullptr, nullptr, wc.hInstance, nullptr);
        ShowWindow(self->window_, SW_SHOWNOACTIVATE);
        MSG m;
        PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists from here
        SetEvent(self->ready_);
        while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
        DestroyWindow(self->window_);
        return 0;
    }

    HANDLE ready_ = nullptr;
    HANDLE thread_ = nullptr;
    DWORD threadId_ = 0;
    HWND window_ = nullptr;
};

}  // namespace win32test
