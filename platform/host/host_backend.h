// The host backend: the seam served by this machine. Files, processes and the shell's message
// queue are real; the display driver and the shell's taskbar are simulated; windows live in an
// in-process window system. Each area keeps its state in its own part (host_*.h) and its
// operations in its own file (host_*.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/common/window_system.h"
#include "platform/host/host_display.h"
#include "platform/host/host_files.h"
#include "platform/host/host_process.h"
#include "platform/host/host_shell.h"

namespace platform {

class HostBackend : public Backend {
public:
    HostBackend();
    ~HostBackend() override;
    HostBackend(const HostBackend&) = delete;
    HostBackend& operator=(const HostBackend&) = delete;

    // The program's arguments after its own name, joined into the device's command line.
    void SetArguments(const std::vector<std::string>& arguments);
    // Appends the device trace to the file as JSON Lines; an empty path stops tracing.
    void TraceTo(const std::string& path);

    bool Tracing() const override { return trace_ != nullptr; }
    void Record(const Event& event) override;

    int FileFind(const char16_t* path) override;
    Handle FileOpen(const char16_t* path, std::uint32_t access, std::uint32_t share,
                    std::uint32_t disposition, std::uint32_t attributes) override;
    std::int64_t FileSize(Handle file) override;
    int FileRead(Handle file, void* buffer, std::uint32_t size, std::uint32_t* count) override;
    void FileClose(Handle file) override;
    void* MemoryAlloc(std::size_t bytes) override;
    void MemoryFree(void* block) override;
    std::uint32_t ModuleFileName(char16_t* buffer, std::uint32_t capacity) override;
    const char16_t* CommandLineGet() override;
    int ProcessCreate(const char16_t* application, const char16_t* commandLine,
                      int inheritHandles, std::uint32_t flags, ProcessInformation* pi) override;
    std::uint32_t ProcessWait(Handle process, std::uint32_t timeout) override;
    int HandleClose(Handle handle) override;
    void QuitPost(int exitCode) override;
    std::int32_t ComInit(std::uint32_t flags) override;
    void DebugOutput(const char16_t* text) override;
    std::int32_t DisplayChange(DisplaySettingsRecord* record, std::uint32_t flags) override;
    int WindowRegisterClass(const WindowClass& windowClass) override;
    WindowHandle WindowCreate(std::uint32_t exStyle, const char16_t* className,
                              const char16_t* title, std::uint32_t style, std::int32_t x,
                              std::int32_t y, std::int32_t width, std::int32_t height,
                              WindowHandle parent, std::uint32_t id) override;
    std::uint32_t WindowSetStyle(WindowHandle window, std::uint32_t style) override;
    int WindowSetPos(WindowHandle window, WindowHandle insertAfter, std::int32_t x,
                     std::int32_t y, std::int32_t width, std::int32_t height,
                     std::uint32_t flags) override;
    int WindowClientRect(WindowHandle window, Rect* rect) override;
    int WindowShow(WindowHandle window, int command) override;
    int WindowBringToTop(WindowHandle window) override;
    int WindowDestroy(WindowHandle window) override;
    WindowHandle WindowFind(const char16_t* className, const char16_t* windowName) override;
    int WindowInvalidate(WindowHandle window) override;
    int MessagePost(WindowHandle window, std::uint32_t message, std::uint32_t wParam,
                    std::int32_t lParam) override;
    std::intptr_t MessageSend(WindowHandle window, std::uint32_t message, std::uint32_t wParam,
                              std::int32_t lParam) override;
    int MessageGet(Message* message) override;
    std::intptr_t MessageDispatch(const Message& message) override;
    std::intptr_t MessageDefault(WindowHandle window, std::uint32_t message, std::uint32_t wParam,
                                 std::int32_t lParam) override;
    std::uint32_t MessageRegister(const char16_t* name) override;
    int MessageBoxShow(WindowHandle owner, const char16_t* text, const char16_t* caption,
                       std::uint32_t style) override;
    Handle PaintBegin(WindowHandle window) override;
    int PaintFill(Handle canvas, const Rect& rect, std::uint32_t colour) override;
    int PaintText(Handle canvas, const char16_t* text, const Rect& rect,
                  std::uint32_t colour) override;
    void PaintEnd(WindowHandle window, Handle canvas) override;
    Handle QueueOpen(const char16_t* name, const MsgQueueOptions& options) override;
    int QueueWrite(Handle queue, const void* data, std::uint32_t size, std::uint32_t timeout,
                   std::uint32_t flags) override;

    // For the host's own tests and tools: the simulated parts' state.
    WindowSystem& Windows() { return windows_; }
    HostDisplay& Display() { return display_; }
    HostShell& Shell() { return shell_; }
    HostProcesses& Processes() { return processes_; }

private:
    // Files, processes and queues share one range of small handles.
    Handle NewHandle() { return nextHandle_++; }

    std::FILE* trace_ = nullptr;
    Handle nextHandle_ = 4;
    WindowSystem windows_;
    HostFiles files_;
    HostProcesses processes_;
    HostDisplay display_;
    HostShell shell_;
};

// The process's host backend. It is constructed before, and destroyed after, every static object
// of the program, so the platform still serves the application object's destructor.
HostBackend& TheHostBackend();

}  // namespace platform
