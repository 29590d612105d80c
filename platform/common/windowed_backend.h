// The base of the backends whose windows live in the process itself (the host and the recording
// fake): an in-process window system that serves the window, message and quit calls. Window
// classes, top-level windows with 32-bit handles, their position, size, style and visibility,
// the thread's message queue, sent messages dispatched at once, the quit message and registered
// message names. Painting and the message box keep the neutral answers of Backend: there is no
// screen and no user in-process. Only operating-system-independent code here.
//
// The queue is served as on the device: messages posted by the program first, in order, then the
// quit message, then queued input (pointer and key messages), in order. There is no hardware
// here: a pointer or key message that is posted stands for the user's input and is queued as
// input, so input that waited while the thread was busy is never handled after the quit.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>

#include "platform/backend.h"

namespace platform {

class WindowedBackend : public Backend {
public:
    struct Window {
        std::u16string className;
        std::u16string title;
        std::uint32_t style = 0;
        std::uint32_t exStyle = 0;
        std::int32_t x = 0, y = 0, width = 0, height = 0;
        WindowHandle parent = 0;
        std::uint32_t id = 0;
        bool visible = false;
        bool foreign = false;  // owned by another program (the shell): no procedure of ours
    };

    // A window of another program, such as the shell's taskbar: found and shown like any other,
    // but nothing is dispatched to it.
    WindowHandle CreateForeign(const char16_t* className, bool visible);
    // The window's state, null for no such window.
    const Window* WindowAt(WindowHandle window) const;
    // Messages waiting in the queue, input included.
    std::size_t QueuedCount() const { return m_posted.size() + m_input.size(); }

    void QuitPost(int exitCode) override;
    int WindowRegisterClass(const WindowClass& windowClass) override;
    WindowHandle WindowCreate(std::uint32_t exStyle, const char16_t* className,
                              const char16_t* title, std::uint32_t style, std::int32_t x,
                              std::int32_t y, std::int32_t width, std::int32_t height,
                              WindowHandle parent, std::uint32_t id) override;
    std::uint32_t WindowSetStyle(WindowHandle window, std::uint32_t style) override;
    // The Z-order and the flags mean nothing in-process. WM_SIZE is sent when the size changes.
    int WindowSetPos(WindowHandle window, WindowHandle insertAfter, std::int32_t x,
                     std::int32_t y, std::int32_t width, std::int32_t height,
                     std::uint32_t flags) override;
    int WindowClientRect(WindowHandle window, Rect* rect) override;
    int WindowShow(WindowHandle window, int command) override;
    int WindowBringToTop(WindowHandle window) override;
    // Sends WM_DESTROY and WM_NCDESTROY, then forgets the window and its queued messages.
    int WindowDestroy(WindowHandle window) override;
    WindowHandle WindowFind(const char16_t* className, const char16_t* windowName) override;
    // Nothing is painted in-process: 1 for a window that exists, and no WM_PAINT follows.
    int WindowInvalidate(WindowHandle window) override;
    int MessagePost(WindowHandle window, std::uint32_t message, std::uint32_t wParam,
                    std::int32_t lParam) override;
    std::intptr_t MessageSend(WindowHandle window, std::uint32_t message, std::uint32_t wParam,
                              std::int32_t lParam) override;
    // Never blocks: on this single thread nothing could fill an empty queue, so it gives -1.
    int MessageGet(Message* message) override;
    std::intptr_t MessageDispatch(const Message& message) override;
    std::uint32_t MessageRegister(const char16_t* name) override;

protected:
    // A handle for a new window, one that no window of this system has now; 0 when none is left,
    // and the window is not made. This base hands out 0x10010, 0x10012, 0x10014, ... in turn: the
    // fixed handles that the recording fake's tests know. A backend may name its windows its own
    // way (the host's carry its process id: platform/host/host_backend.h).
    virtual WindowHandle NewWindowHandle();

private:
    WindowHandle NewWindow(Window window);
    Window* Lookup(WindowHandle window);
    WindowProcedure ProcedureOf(WindowHandle window) const;
    // The window procedure's answer to a message, 0 when the window has none of ours.
    std::intptr_t Deliver(WindowHandle window, std::uint32_t message, std::uint32_t wParam,
                          std::int32_t lParam);

    struct Class {
        std::uint32_t style;
        WindowProcedure procedure;
    };
    std::map<std::u16string, Class> m_classes;
    std::map<WindowHandle, Window> m_windows;
    std::deque<Message> m_posted;
    std::deque<Message> m_input;
    std::optional<int> m_quit;
    std::map<std::u16string, std::uint32_t> m_registered;
    WindowHandle m_nextWindow = 0x10010;
    std::uint32_t m_nextRegistered = 0xC000;  // the system's range for registered messages
};

}  // namespace platform
