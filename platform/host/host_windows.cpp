// The host's window services: the in-process window system. The host has no screen and no
// user, so nothing is painted and the message box cannot be shown.
#include "platform/host/host_backend.h"

namespace platform {

void HostBackend::QuitPost(int exitCode) { windows_.PostQuit(exitCode); }

int HostBackend::WindowRegisterClass(const WindowClass& windowClass) {
    return windows_.RegisterClass(windowClass);
}

WindowHandle HostBackend::WindowCreate(std::uint32_t exStyle, const char16_t* className,
                                       const char16_t* title, std::uint32_t style, std::int32_t x,
                                       std::int32_t y, std::int32_t width, std::int32_t height,
                                       WindowHandle parent, std::uint32_t id) {
    return windows_.Create(exStyle, className, title, style, x, y, width, height, parent, id);
}

std::uint32_t HostBackend::WindowSetStyle(WindowHandle window, std::uint32_t style) {
    return windows_.SetStyle(window, style);
}

int HostBackend::WindowSetPos(WindowHandle window, WindowHandle, std::int32_t x, std::int32_t y,
                              std::int32_t width, std::int32_t height, std::uint32_t) {
    return windows_.SetPos(window, x, y, width, height);
}

int HostBackend::WindowClientRect(WindowHandle window, Rect* rect) {
    return windows_.ClientRect(window, rect);
}

int HostBackend::WindowShow(WindowHandle window, int command) {
    return windows_.Show(window, command);
}

int HostBackend::WindowBringToTop(WindowHandle window) { return windows_.BringToTop(window); }

int HostBackend::WindowDestroy(WindowHandle window) { return windows_.Destroy(window); }

WindowHandle HostBackend::WindowFind(const char16_t* className, const char16_t* windowName) {
    return windows_.Find(className, windowName);
}

int HostBackend::WindowInvalidate(WindowHandle window) {
    return windows_.Find(window) != nullptr ? 1 : 0;
}

int HostBackend::MessagePost(WindowHandle window, std::uint32_t message, std::uint32_t wParam,
                             std::int32_t lParam) {
    return windows_.Post(window, message, wParam, lParam);
}

std::intptr_t HostBackend::MessageSend(WindowHandle window, std::uint32_t message,
                                       std::uint32_t wParam, std::int32_t lParam) {
    return windows_.Send(window, message, wParam, lParam);
}

int HostBackend::MessageGet(Message* message) { return windows_.Get(message); }

std::intptr_t HostBackend::MessageDispatch(const Message& message) {
    return windows_.Dispatch(message);
}

std::intptr_t HostBackend::MessageDefault(WindowHandle, std::uint32_t, std::uint32_t,
                                          std::int32_t) {
    return 0;
}

std::uint32_t HostBackend::MessageRegister(const char16_t* name) {
    return windows_.Register(name);
}

int HostBackend::MessageBoxShow(WindowHandle, const char16_t*, const char16_t*, std::uint32_t) {
    return 0;
}

Handle HostBackend::PaintBegin(WindowHandle) { return 0; }
int HostBackend::PaintFill(Handle, const Rect&, std::uint32_t) { return 0; }
int HostBackend::PaintText(Handle, const char16_t*, const Rect&, std::uint32_t) { return 0; }
void HostBackend::PaintEnd(WindowHandle, Handle) {}

}  // namespace platform
