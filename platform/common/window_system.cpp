// The in-process window system shared by the host backend and the recording fake.
#include "platform/common/window_system.h"

namespace platform {

int WindowSystem::RegisterClass(const WindowClass& windowClass) {
    const std::u16string name(windowClass.className);
    const auto it = classes_.find(name);
    if (it != classes_.end()) return it->second.procedure == windowClass.procedure ? 1 : 0;
    classes_[name] = Class{windowClass.style, windowClass.procedure};
    return 1;
}

WindowHandle WindowSystem::Create(std::uint32_t exStyle, const char16_t* className,
                                  const char16_t* title, std::uint32_t style, std::int32_t x,
                                  std::int32_t y, std::int32_t width, std::int32_t height,
                                  WindowHandle parent, std::uint32_t id) {
    if (classes_.count(className) == 0) return 0;
    if (parent != 0 && Lookup(parent) == nullptr) return 0;
    Window w;
    w.className = className;
    if (title != nullptr) w.title = title;
    w.style = style;
    w.exStyle = exStyle;
    w.x = x;
    w.y = y;
    w.width = width;
    w.height = height;
    w.parent = parent;
    w.id = id;
    const WindowHandle h = nextWindow_;
    nextWindow_ += 2;
    windows_[h] = w;
    return h;
}

WindowHandle WindowSystem::CreateForeign(const char16_t* className, bool visible) {
    Window w;
    w.className = className;
    w.visible = visible;
    w.foreign = true;
    const WindowHandle h = nextWindow_;
    nextWindow_ += 2;
    windows_[h] = w;
    return h;
}

WindowSystem::Window* WindowSystem::Lookup(WindowHandle window) {
    const auto it = windows_.find(window);
    return it == windows_.end() ? nullptr : &it->second;
}

const WindowSystem::Window* WindowSystem::Find(WindowHandle window) const {
    const auto it = windows_.find(window);
    return it == windows_.end() ? nullptr : &it->second;
}

WindowProcedure WindowSystem::ProcedureOf(WindowHandle window) const {
    const Window* w = Find(window);
    if (w == nullptr || w->foreign) return nullptr;
    const auto it = classes_.find(w->className);
    return it == classes_.end() ? nullptr : it->second.procedure;
}

std::uint32_t WindowSystem::SetStyle(WindowHandle window, std::uint32_t style) {
    Window* w = Lookup(window);
    if (w == nullptr) return 0;
    const std::uint32_t previous = w->style;
    w->style = style;
    return previous;
}

int WindowSystem::SetPos(WindowHandle window, std::int32_t x, std::int32_t y, std::int32_t width,
                         std::int32_t height) {
    Window* w = Lookup(window);
    if (w == nullptr) return 0;
    const bool resized = w->width != width || w->height != height;
    w->x = x;
    w->y = y;
    w->width = width;
    w->height = height;
    if (resized) {
        const auto packed = static_cast<std::int32_t>((static_cast<std::uint32_t>(height) << 16) |
                                                      (static_cast<std::uint32_t>(width) & 0xFFFF));
        Send(window, WM_SIZE, 0, packed);
    }
    return 1;
}

int WindowSystem::ClientRect(WindowHandle window, Rect* rect) const {
    const Window* w = Find(window);
    if (w == nullptr) return 0;
    *rect = Rect{0, 0, w->width, w->height};
    return 1;
}

int WindowSystem::Show(WindowHandle window, int command) {
    Window* w = Lookup(window);
    if (w == nullptr) return 0;
    const int previous = w->visible ? 1 : 0;
    w->visible = command != SW_HIDE;
    return previous;
}

int WindowSystem::BringToTop(WindowHandle window) { return Find(window) != nullptr ? 1 : 0; }

int WindowSystem::Destroy(WindowHandle window) {
    if (Find(window) == nullptr) return 0;
    Send(window, WM_DESTROY, 0, 0);
    Send(window, WM_NCDESTROY, 0, 0);
    windows_.erase(window);
    std::erase_if(queue_, [&](const Message& m) { return m.window == window; });
    return 1;
}

WindowHandle WindowSystem::Find(const char16_t* className, const char16_t* windowName) const {
    for (const auto& [h, w] : windows_) {
        if (w.parent != 0) continue;
        if (className != nullptr && w.className != className) continue;
        if (windowName != nullptr && w.title != windowName) continue;
        return h;
    }
    return 0;
}

int WindowSystem::Post(WindowHandle window, std::uint32_t message, std::uint32_t wParam,
                       std::int32_t lParam) {
    if (window != 0 && Find(window) == nullptr) return 0;
    queue_.push_back(Message{window, message, wParam, lParam});
    return 1;
}

std::intptr_t WindowSystem::Send(WindowHandle window, std::uint32_t message, std::uint32_t wParam,
                                 std::int32_t lParam) {
    const WindowProcedure procedure = ProcedureOf(window);
    return procedure != nullptr ? procedure(window, message, wParam, lParam) : 0;
}

void WindowSystem::PostQuit(int exitCode) {
    if (!quit_) quit_ = exitCode;
}

int WindowSystem::Get(Message* message) {
    // Posted messages come before the quit message, as on the device.
    if (!queue_.empty()) {
        *message = queue_.front();
        queue_.pop_front();
        return 1;
    }
    if (quit_) {
        *message = Message{0, WM_QUIT, static_cast<std::uint32_t>(*quit_), 0};
        quit_.reset();
        return 0;
    }
    return -1;
}

std::intptr_t WindowSystem::Dispatch(const Message& message) {
    return Send(message.window, message.message, message.wParam, message.lParam);
}

std::uint32_t WindowSystem::Register(const char16_t* name) {
    const auto [it, inserted] = registered_.try_emplace(name, nextRegistered_);
    if (inserted) ++nextRegistered_;
    return it->second;
}

}  // namespace platform
