// The in-process window system of the windowed backends.
#include "platform/common/windowed_backend.h"

namespace platform {
namespace {

// The user's input: key messages and pointer messages.
bool IsInput(std::uint32_t message) {
    constexpr std::uint32_t WM_KEYFIRST = 0x0100, WM_KEYLAST = 0x0109;
    constexpr std::uint32_t WM_MOUSEFIRST = 0x0200, WM_MOUSELAST = 0x020E;
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
           (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST);
}

}  // namespace

WindowHandle WindowedBackend::NewWindowHandle() {
    const WindowHandle h = m_nextWindow;
    m_nextWindow += 2;
    return h;
}

WindowHandle WindowedBackend::NewWindow(Window window) {
    const WindowHandle h = NewWindowHandle();
    if (h == 0) return 0;
    m_windows[h] = std::move(window);
    return h;
}

WindowedBackend::Window* WindowedBackend::Lookup(WindowHandle window) {
    const auto it = m_windows.find(window);
    return it == m_windows.end() ? nullptr : &it->second;
}

const WindowedBackend::Window* WindowedBackend::WindowAt(WindowHandle window) const {
    const auto it = m_windows.find(window);
    return it == m_windows.end() ? nullptr : &it->second;
}

WindowProcedure WindowedBackend::ProcedureOf(WindowHandle window) const {
    const Window* w = WindowAt(window);
    if (w == nullptr || w->foreign) return nullptr;
    const auto it = m_classes.find(w->className);
    return it == m_classes.end() ? nullptr : it->second.procedure;
}

WindowHandle WindowedBackend::CreateForeign(const char16_t* className, bool visible) {
    Window w;
    w.className = className;
    w.visible = visible;
    w.foreign = true;
    return NewWindow(std::move(w));
}

// As on the device, a later quit message's exit code replaces an earlier one's.
void WindowedBackend::QuitPost(int exitCode) { m_quit = exitCode; }

int WindowedBackend::WindowRegisterClass(const WindowClass& windowClass) {
    const std::u16string name(windowClass.className);
    const auto it = m_classes.find(name);
    if (it != m_classes.end()) return it->second.procedure == windowClass.procedure ? 1 : 0;
    m_classes[name] = Class{windowClass.style, windowClass.procedure};
    return 1;
}

WindowHandle WindowedBackend::WindowCreate(std::uint32_t exStyle, const char16_t* className,
                                           const char16_t* title, std::uint32_t style,
                                           std::int32_t x, std::int32_t y, std::int32_t width,
                                           std::int32_t height, WindowHandle parent,
                                           std::uint32_t id) {
    if (m_classes.count(className) == 0) return 0;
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
    return NewWindow(std::move(w));
}

std::uint32_t WindowedBackend::WindowSetStyle(WindowHandle window, std::uint32_t style) {
    Window* w = Lookup(window);
    if (w == nullptr) return 0;
    const std::uint32_t previous = w->style;
    w->style = style;
    return previous;
}

int WindowedBackend::WindowSetPos(WindowHandle window, WindowHandle, std::int32_t x,
                                  std::int32_t y, std::int32_t width, std::int32_t height,
                                  std::uint32_t) {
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
        Deliver(window, WM_SIZE, 0, packed);
    }
    return 1;
}

int WindowedBackend::WindowClientRect(WindowHandle window, Rect* rect) {
    const Window* w = WindowAt(window);
    if (w == nullptr) return 0;
    *rect = Rect{0, 0, w->width, w->height};
    return 1;
}

int WindowedBackend::WindowShow(WindowHandle window, int command) {
    Window* w = Lookup(window);
    if (w == nullptr) return 0;
    const int previous = w->visible ? 1 : 0;
    w->visible = command != SW_HIDE;
    return previous;
}

int WindowedBackend::WindowBringToTop(WindowHandle window) {
    return WindowAt(window) != nullptr ? 1 : 0;
}

int WindowedBackend::WindowDestroy(WindowHandle window) {
    if (WindowAt(window) == nullptr) return 0;
    Deliver(window, WM_DESTROY, 0, 0);
    Deliver(window, WM_NCDESTROY, 0, 0);
    m_windows.erase(window);
    const auto forWindow = [&](const Message& m) { return m.window == window; };
    std::erase_if(m_posted, forWindow);
    std::erase_if(m_input, forWindow);
    return 1;
}

WindowHandle WindowedBackend::WindowFind(const char16_t* className,
                                         const char16_t* windowName) {
    for (const auto& [h, w] : m_windows) {
        if (w.parent != 0) continue;
        if (className != nullptr && w.className != className) continue;
        if (windowName != nullptr && w.title != windowName) continue;
        return h;
    }
    return 0;
}

int WindowedBackend::WindowInvalidate(WindowHandle window) {
    return WindowAt(window) != nullptr ? 1 : 0;
}

int WindowedBackend::MessagePost(WindowHandle window, std::uint32_t message,
                                 std::uint32_t wParam, std::int32_t lParam) {
    if (window != 0 && WindowAt(window) == nullptr) return 0;
    (IsInput(message) ? m_input : m_posted).push_back(Message{window, message, wParam, lParam});
    return 1;
}

std::intptr_t WindowedBackend::Deliver(WindowHandle window, std::uint32_t message,
                                       std::uint32_t wParam, std::int32_t lParam) {
    const WindowProcedure procedure = ProcedureOf(window);
    return procedure != nullptr ? procedure(window, message, wParam, lParam) : 0;
}

std::intptr_t WindowedBackend::MessageSend(WindowHandle window, std::uint32_t message,
                                           std::uint32_t wParam, std::int32_t lParam) {
    return Deliver(window, message, wParam, lParam);
}

int WindowedBackend::MessageGet(Message* message) {
    const auto take = [&](std::deque<Message>& queue) {
        *message = queue.front();
        queue.pop_front();
        return 1;
    };
    if (!m_posted.empty()) return take(m_posted);
    if (m_quit) {
        *message = Message{0, WM_QUIT, static_cast<std::uint32_t>(*m_quit), 0};
        m_quit.reset();
        return 0;
    }
    if (!m_input.empty()) return take(m_input);
    return -1;
}

std::intptr_t WindowedBackend::MessageDispatch(const Message& message) {
    return Deliver(message.window, message.message, message.wParam, message.lParam);
}

std::uint32_t WindowedBackend::MessageRegister(const char16_t* name) {
    const auto [it, inserted] = m_registered.try_emplace(name, m_nextRegistered);
    if (inserted) ++m_nextRegistered;
    return it->second;
}

}  // namespace platform
