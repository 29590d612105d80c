// An in-process window system: window classes, top-level windows with 32-bit handles, their
// position, size, style and visibility, one posted-message queue served in order, sent messages
// dispatched at once, the quit message and registered message names. The host backend and the
// recording fake both stand on it. Only operating-system-independent code here.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>

#include "platform/seam.h"

namespace platform {

class WindowSystem {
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

    int RegisterClass(const WindowClass& windowClass);
    WindowHandle Create(std::uint32_t exStyle, const char16_t* className, const char16_t* title,
                        std::uint32_t style, std::int32_t x, std::int32_t y, std::int32_t width,
                        std::int32_t height, WindowHandle parent, std::uint32_t id);
    // A window of another program, such as the shell's taskbar: found and shown like any other,
    // but nothing is dispatched to it.
    WindowHandle CreateForeign(const char16_t* className, bool visible);
    std::uint32_t SetStyle(WindowHandle window, std::uint32_t style);
    // Sends WM_SIZE to the window's procedure when the size changes.
    int SetPos(WindowHandle window, std::int32_t x, std::int32_t y, std::int32_t width,
               std::int32_t height);
    int ClientRect(WindowHandle window, Rect* rect) const;
    int Show(WindowHandle window, int command);
    int BringToTop(WindowHandle window);
    // Sends WM_DESTROY and WM_NCDESTROY, then forgets the window and drops its queued messages.
    int Destroy(WindowHandle window);
    WindowHandle Find(const char16_t* className, const char16_t* windowName) const;

    // Window 0 posts to the thread itself.
    int Post(WindowHandle window, std::uint32_t message, std::uint32_t wParam,
             std::int32_t lParam);
    std::intptr_t Send(WindowHandle window, std::uint32_t message, std::uint32_t wParam,
                       std::int32_t lParam);
    void PostQuit(int exitCode);
    // The next queued message; 0 for the quit message, 1 otherwise, -1 when the queue is empty
    // and no quit is pending (nothing else could ever fill it on this single thread).
    int Get(Message* message);
    std::intptr_t Dispatch(const Message& message);
    std::uint32_t Register(const char16_t* name);

    const Window* Find(WindowHandle window) const;
    std::size_t QueuedCount() const { return queue_.size(); }

private:
    Window* Lookup(WindowHandle window);
    WindowProcedure ProcedureOf(WindowHandle window) const;

    struct Class {
        std::uint32_t style;
        WindowProcedure procedure;
    };
    std::map<std::u16string, Class> classes_;
    std::map<WindowHandle, Window> windows_;
    std::deque<Message> queue_;
    std::optional<int> quit_;
    std::map<std::u16string, std::uint32_t> registered_;
    WindowHandle nextWindow_ = 0x10010;
    std::uint32_t nextRegistered_ = 0xC000;  // the system's range for registered messages
};

}  // namespace platform
