// The Win32 backend: the seam served by the Windows API, so that the same core runs as a real
// Windows program with real windows, a real message loop and message box, and the shell's
// taskbar window and queue in another process. Each area keeps its operations in its own file
// (win32_*.cpp). The backend serves the thread that runs the launcher, as the device does.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

// The seam's headers come before <windows.h>: they name the device's constants as the system
// does, and the system's macros would rewrite those names.
#include "platform/backend.h"
#include "platform/common/program_io.h"
#include "platform/common/simulated_display.h"

namespace platform::device {
// The device's values that the backend translates, under names no system macro takes (some of
// the desktop's macros of the same names have other values: DMDO_270 is 3 there).
inline constexpr std::uint32_t kRotate0 = DMDO_0;
inline constexpr std::uint32_t kRotate90 = DMDO_90;
inline constexpr std::uint32_t kRotate180 = DMDO_180;
inline constexpr std::uint32_t kRotate270 = DMDO_270;
inline constexpr std::uint32_t kFieldOrientation = DM_DISPLAYORIENTATION;
inline constexpr std::uint32_t kFieldQueryOrientation = DM_DISPLAYQUERYORIENTATION;
inline constexpr std::int32_t kBadMode = DISP_CHANGE_BADMODE;
inline constexpr std::uint32_t kInheritCallerPriority = INHERIT_CALLER_PRIORITY;
inline constexpr std::uint32_t kWaitFailed = WAIT_FAILED;
inline constexpr std::uint32_t kBadExeFormat = ERROR_BAD_EXE_FORMAT;
inline constexpr std::uint32_t kInvalidParameter = ERROR_INVALID_PARAMETER;
inline constexpr std::uint32_t kNotEnoughMemory = ERROR_NOT_ENOUGH_MEMORY;
}  // namespace platform::device

#include <windows.h>

#include "platform/win32/process_tree.h"
#include "platform/win32/resources/resource_ids.h"

namespace platform {

// The longest path Windows has, in characters with the terminating zero.
inline constexpr std::size_t kLongestWindowsPath = 32768;

// The name the taskbar and Alt+Tab give the launcher's window.
inline constexpr wchar_t kWindowTitle[] = L"Pelmora";

// Handles of the seam are 32 bits wide. 64-bit Windows keeps kernel, window and GDI handles
// 32-bit significant so that 32-bit and 64-bit programs can share them: a handle cut to its low
// 32 bits and sign-extended back is the same handle. Every handle the backend hands out is
// checked to round-trip so; one that did not would be refused rather than handed out.
inline bool FitsSeam(const void* handle) {
    const auto value = reinterpret_cast<std::intptr_t>(handle);
    return value == static_cast<std::int32_t>(value);
}
inline std::uint32_t ToSeam(const void* handle) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle));
}
template <typename SystemHandle>
SystemHandle FromSeam(std::uint32_t handle) {
    return reinterpret_cast<SystemHandle>(
        static_cast<std::intptr_t>(static_cast<std::int32_t>(handle)));
}

// UTF-16 text of the seam is Windows' own wide text: wchar_t is 16 bits there.
static_assert(sizeof(wchar_t) == sizeof(char16_t));
inline const wchar_t* Wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
inline wchar_t* Wide(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }

// The system's own words for an error code, on one line: empty when it has none, or for
// SystemReason "error N".
std::u16string SystemWords(DWORD error);
// The text, as UTF-8, to the standard error a console or a redirect gave the program; nothing
// when there is none.
void ToStandardError(std::string_view text);
std::string SystemReason(DWORD error);

// The desktop's display settings as the backend's real display service reaches them: the
// system's own (SystemDisplay), or a scripted one in a test.
class DesktopDisplay {
public:
    virtual ~DesktopDisplay() = default;
    // EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, mode): false when it cannot be read.
    virtual bool Current(DEVMODEW* mode) = 0;
    // ChangeDisplaySettingsExW(nullptr, mode, nullptr, flags, nullptr).
    virtual LONG Change(DEVMODEW* mode, DWORD flags) = 0;
};
DesktopDisplay& SystemDisplay();

class Win32Backend : public Backend {
public:
    Win32Backend() = default;
    // Puts back the real display's settings of the start, when they were changed.
    ~Win32Backend() override;
    Win32Backend(const Win32Backend&) = delete;
    Win32Backend& operator=(const Win32Backend&) = delete;

    // The display that the device's display-settings service turns. By default the simulated
    // device display (platform/common/simulated_display.h): the device's display modes would
    // turn the user's monitor, so the desktop's display is never touched. UseRealDisplay, asked
    // for by the user (PELMORA_DISPLAY=real), makes the service turn the desktop's display and
    // remembers its settings as they are now; RestoreDisplay puts them back if the service
    // changed them, and the backend's end does so too. Without settings to remember the real
    // display is never changed: every request fails.
    void UseRealDisplay(DesktopDisplay& desktop = SystemDisplay());
    void RestoreDisplay();
    bool UsesRealDisplay() const { return m_desktop != nullptr; }
    const SimulatedDisplay& Simulated() const { return m_simulated; }

    // With `tree` (PELMORA_WAIT=tree), a process the backend starts is put in a job object of
    // its own before it runs, with everything it starts in turn, and a wait for it lasts until
    // the job's last process has ended. A process that breaks away from the job
    // (CREATE_BREAKAWAY_FROM_JOB) is not waited for. Where the job cannot be had, the backend
    // says so to the user and waits for the process alone.
    void WaitForWholeTrees(bool tree) { m_waitForTrees = tree; }
    // From now on a file that is there but cannot be looked at or opened for reading (the
    // launcher's only such file is its settings file) is said once as unreadable, with the
    // system's reason, under the program's name.
    void SayUnreadableSettingsAs(std::string_view program) { m_unreadable.SayAs(program); }

    int FileFind(const char16_t* path) override;
    Handle FileOpen(const char16_t* path, std::uint32_t access, std::uint32_t share,
                    std::uint32_t disposition, std::uint32_t attributes) override;
    std::int64_t FileSize(Handle file) override;
    int FileRead(Handle file, void* buffer, std::uint32_t size, std::uint32_t* count) override;
    void FileClose(Handle file) override;
    void* MemoryAlloc(std::size_t bytes) override;
    void MemoryFree(void* block) override;
    std::u16string ModuleFileName() override;
    PathForm Paths() const override { return PathForm::Windows; }
    const char16_t* CommandLineGet() override;
    int ProcessCreate(const char16_t* application, const char16_t* commandLine, int inheritHandles,
                      std::uint32_t flags, ProcessInformation* pi) override;
    std::uint32_t LastErrorGet() override;
    std::u16string ErrorText(std::uint32_t error) override { return SystemWords(error); }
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
    int WindowSetPos(WindowHandle window, WindowHandle insertAfter, std::int32_t x, std::int32_t y,
                     std::int32_t width, std::int32_t height, std::uint32_t flags) override;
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

    // The number Windows gives the kit's command message inside this backend; the seam and the
    // trace keep speaking of UI_COMMAND_MESSAGE.
    static UINT SystemMessage(std::uint32_t seamMessage);
    static std::uint32_t SeamMessage(UINT systemMessage);

private:
    // What a kernel handle handed out by the backend is, so that a service refuses a handle of
    // another kind (a read from a process, a write to a file) as the device does.
    enum class Kind { File, Process, Thread, Queue };
    struct Opened {
        Kind kind;
        std::uint32_t maxMessage;  // queues: the largest record a write may carry
    };
    // Keeps a new handle and gives its seam value; 0 (and the handle closed) when it would not
    // fit the seam.
    Handle Keep(HANDLE handle, Kind kind, std::uint32_t maxMessage = 0);
    HANDLE Lookup(Handle handle, Kind kind) const;

    struct Canvas {
        HWND window;
        PAINTSTRUCT paint;
        HGDIOBJ previousFont;
    };
    HFONT KitFont();
    std::int32_t RealDisplayChange(DisplaySettingsRecord* record, std::uint32_t flags);

    std::map<Handle, Opened> m_opened;
    bool m_waitForTrees = false;
    UnreadableSettingsNotice m_unreadable;
    // The trees of the processes started with m_waitForTrees, by their process handles.
    std::map<Handle, std::unique_ptr<ProcessTree>> m_trees;
    std::u16string m_commandLine;
    bool m_commandLineRead = false;
    // The last message MessageGet retrieved, whole: dispatching it hands the window its full
    // 64-bit parameters, which the seam's 32-bit message cannot carry back.
    MSG m_retrieved{};
    bool m_haveRetrieved = false;
    std::map<Handle, Canvas> m_canvases;
    Handle m_nextCanvas = 1;
    HFONT m_font = nullptr;
    std::uint32_t m_lastError = 0;

    SimulatedDisplay m_simulated;
    DesktopDisplay* m_desktop = nullptr;  // the real display, once asked for
    DEVMODEW m_start{};                   // its settings when it was asked for
    bool m_haveStart = false;
    bool m_changed = false;  // a change of the real display was made since the start or restore
};

}  // namespace platform
