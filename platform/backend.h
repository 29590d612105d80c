// The interface every backend of the seam implements, and the one place that says which backend
// is in force. Only operating-system-independent declarations here. The core never includes
// this header: it calls the functions of platform/seam.h, which forward here and record the
// device trace, so every backend's calls are traced the same way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/seam.h"
#include "platform/trace.h"

namespace platform {

class Backend {
public:
    virtual ~Backend() = default;

    // The trace: Tracing() says whether events are wanted at all, so that an untraced run builds
    // none; Record receives each event when its call has returned.
    virtual bool Tracing() const = 0;
    virtual void Record(const Event& event) = 0;

    virtual int FileFind(const char16_t* path) = 0;
    virtual Handle FileOpen(const char16_t* path, std::uint32_t access, std::uint32_t share,
                            std::uint32_t disposition, std::uint32_t attributes) = 0;
    virtual std::int64_t FileSize(Handle file) = 0;
    virtual int FileRead(Handle file, void* buffer, std::uint32_t size, std::uint32_t* count) = 0;
    virtual void FileClose(Handle file) = 0;

    virtual void* MemoryAlloc(std::size_t bytes) = 0;
    virtual void MemoryFree(void* block) = 0;

    virtual std::uint32_t ModuleFileName(char16_t* buffer, std::uint32_t capacity) = 0;
    virtual const char16_t* CommandLineGet() = 0;
    virtual int ProcessCreate(const char16_t* application, const char16_t* commandLine,
                              int inheritHandles, std::uint32_t flags, ProcessInformation* pi) = 0;
    virtual std::uint32_t ProcessWait(Handle process, std::uint32_t timeout) = 0;
    virtual int HandleClose(Handle handle) = 0;
    virtual void QuitPost(int exitCode) = 0;
    virtual std::int32_t ComInit(std::uint32_t flags) = 0;
    virtual void DebugOutput(const char16_t* text) = 0;

    virtual std::int32_t DisplayChange(DisplaySettingsRecord* record, std::uint32_t flags) = 0;

    virtual int WindowRegisterClass(const WindowClass& windowClass) = 0;
    virtual WindowHandle WindowCreate(std::uint32_t exStyle, const char16_t* className,
                                      const char16_t* title, std::uint32_t style, std::int32_t x,
                                      std::int32_t y, std::int32_t width, std::int32_t height,
                                      WindowHandle parent, std::uint32_t id) = 0;
    virtual std::uint32_t WindowSetStyle(WindowHandle window, std::uint32_t style) = 0;
    virtual int WindowSetPos(WindowHandle window, WindowHandle insertAfter, std::int32_t x,
                             std::int32_t y, std::int32_t width, std::int32_t height,
                             std::uint32_t flags) = 0;
    virtual int WindowClientRect(WindowHandle window, Rect* rect) = 0;
    virtual int WindowShow(WindowHandle window, int command) = 0;
    virtual int WindowBringToTop(WindowHandle window) = 0;
    virtual int WindowDestroy(WindowHandle window) = 0;
    virtual WindowHandle WindowFind(const char16_t* className, const char16_t* windowName) = 0;
    virtual int WindowInvalidate(WindowHandle window) = 0;

    virtual int MessagePost(WindowHandle window, std::uint32_t message, std::uint32_t wParam,
                            std::int32_t lParam) = 0;
    virtual std::intptr_t MessageSend(WindowHandle window, std::uint32_t message,
                                      std::uint32_t wParam, std::int32_t lParam) = 0;
    virtual int MessageGet(Message* message) = 0;
    virtual std::intptr_t MessageDispatch(const Message& message) = 0;
    virtual std::intptr_t MessageDefault(WindowHandle window, std::uint32_t message,
                                         std::uint32_t wParam, std::int32_t lParam) = 0;
    virtual std::uint32_t MessageRegister(const char16_t* name) = 0;
    virtual int MessageBoxShow(WindowHandle owner, const char16_t* text, const char16_t* caption,
                               std::uint32_t style) = 0;

    virtual Handle PaintBegin(WindowHandle window) = 0;
    virtual int PaintFill(Handle canvas, const Rect& rect, std::uint32_t colour) = 0;
    virtual int PaintText(Handle canvas, const char16_t* text, const Rect& rect,
                          std::uint32_t colour) = 0;
    virtual void PaintEnd(WindowHandle window, Handle canvas) = 0;

    virtual Handle QueueOpen(const char16_t* name, const MsgQueueOptions& options) = 0;
    virtual int QueueWrite(Handle queue, const void* data, std::uint32_t size,
                           std::uint32_t timeout, std::uint32_t flags) = 0;
};

// Puts a backend in force for the whole process (the program's entry, or a test fixture) and
// returns the one it replaces. The backend must outlive every seam call made while it is
// installed, the static destructors' included. Null uninstalls.
Backend* Install(Backend* backend);
// The backend in force; a seam call without one aborts with a message.
Backend& Installed();

}  // namespace platform
