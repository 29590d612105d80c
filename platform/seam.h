// The platform seam: every system service, window-system service and device-shell service the
// launcher and its kit use. Only operating-system-independent declarations here: no system
// header, no #ifdef for an operating system. Each call forwards to the one installed backend
// (platform/backend.h) and, while a trace sink is installed with it, is recorded as one event of
// the device trace, named as the function is (FileOpen is "file.open"; see platform/events.h).
//
// Results are the device's plain ones: handles (0 for none), 1/0, counts. Nothing throws.
// Every call runs on the calling thread; none of them blocks unless its comment says so.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/records.h"

namespace platform {

// --- Files -------------------------------------------------------------------------------------

// Directory search for one path: 1 when something exists there (the search handle is closed at
// once), 0 otherwise.
int FileFind(const char16_t* path);
// Opens a file; 0 when refused. Only regular files are files. A request for write access is
// refused for a read-only file, also when the host process could write it.
Handle FileOpen(const char16_t* path, std::uint32_t access, std::uint32_t share,
                std::uint32_t disposition, std::uint32_t attributes);
// Size in bytes, -1 when it cannot be had.
std::int64_t FileSize(Handle file);
// Reads up to `size` bytes; blocks until they are read. 1 on success with the delivered count in
// *count (which may be less than asked), 0 on failure.
int FileRead(Handle file, void* buffer, std::uint32_t size, std::uint32_t* count);
void FileClose(Handle file);

// --- Memory ------------------------------------------------------------------------------------

// Zero-filled heap memory owned by the caller, null when it cannot be had.
void* MemoryAlloc(std::size_t bytes);
// Frees what MemoryAlloc gave; null is allowed.
void MemoryFree(void* block);

// --- The process -------------------------------------------------------------------------------

// The running executable's full path (module none) into buffer, zero-terminated. Returns the
// characters stored, 0 on failure. A path that does not fit is cut to capacity - 1 characters
// and the result is then capacity itself: a result equal to the capacity means the path was cut.
std::uint32_t ModuleFileName(char16_t* buffer, std::uint32_t capacity);
// The process's command line, without the program's own name; lives as long as the process.
const char16_t* CommandLineGet();
// Starts a program (never through a shell). The application is a full path: one that is not is
// refused, never looked for in a current folder or a search path. The pointer arguments other
// than the two texts and the record must be null. 1 on success; on failure 0, pi->hProcess is 0
// and LastErrorGet says why.
int ProcessCreate(const char16_t* application, const char16_t* commandLine,
                  const void* processAttributes, const void* threadAttributes, int inheritHandles,
                  std::uint32_t flags, const void* environment, const char16_t* currentDirectory,
                  const void* startupInfo, ProcessInformation* pi);
// The device's error code (ERROR_FILE_NOT_FOUND and the like) of the last ProcessCreate that
// failed; 0 before any did.
std::uint32_t LastErrorGet();
// The system's own words for an error code, as the system's message service gives them, into
// buffer, zero-terminated and without a line end: the characters stored, 0 when the system has
// no words for it. Words that do not fit are cut to capacity - 1 characters.
std::uint32_t ErrorTextGet(std::uint32_t error, char16_t* buffer, std::uint32_t capacity);
// Blocks until the process has ended or the time-out has passed (INFINITE: no limit).
std::uint32_t ProcessWait(Handle process, std::uint32_t timeout);
int HandleClose(Handle handle);
// Posts the quit message to the calling thread's queue.
void QuitPost(int exitCode);
// COM for the calling thread; S_OK (0) on success.
std::int32_t ComInit(const void* reserved, std::uint32_t flags);
// One text to the system debug output.
void DebugOutput(const char16_t* text);

// --- Display -----------------------------------------------------------------------------------

// The display-settings change service (device name, window and parameter must be null).
// DISP_CHANGE_SUCCESSFUL (0) on success.
std::int32_t DisplayChange(const char16_t* deviceName, DisplaySettingsRecord* record,
                           WindowHandle window, std::uint32_t flags, const void* parameter);

// --- Windows and messages ----------------------------------------------------------------------

struct Rect {
    std::int32_t left, top, right, bottom;
};

// A window procedure receives every message dispatched or sent to a window of its class.
using WindowProcedure = std::intptr_t (*)(WindowHandle window, std::uint32_t message,
                                          std::uint32_t wParam, std::int32_t lParam);

struct WindowClass {
    const char16_t* className;
    std::uint32_t style;  // CS_DBLCLKS lets double-clicks arrive as WM_LBUTTONDBLCLK
    WindowProcedure procedure;
};

struct Message {
    WindowHandle window;
    std::uint32_t message;
    std::uint32_t wParam;
    std::int32_t lParam;
};

// 1 when the class is registered (or was already, with the same procedure), 0 otherwise.
int WindowRegisterClass(const WindowClass& windowClass);
// A top-level window when parent is 0. 0 on failure.
WindowHandle WindowCreate(std::uint32_t exStyle, const char16_t* className, const char16_t* title,
                          std::uint32_t style, std::int32_t x, std::int32_t y, std::int32_t width,
                          std::int32_t height, WindowHandle parent, std::uint32_t id);
// Sets the window's style to exactly `style`; returns the previous style, 0 on failure.
std::uint32_t WindowSetStyle(WindowHandle window, std::uint32_t style);
int WindowSetPos(WindowHandle window, WindowHandle insertAfter, std::int32_t x, std::int32_t y,
                 std::int32_t width, std::int32_t height, std::uint32_t flags);
int WindowClientRect(WindowHandle window, Rect* rect);
// The previous visibility: 1 if it was visible, 0 if not (and 0 for no such window).
int WindowShow(WindowHandle window, int command);
int WindowBringToTop(WindowHandle window);
int WindowDestroy(WindowHandle window);
// A top-level window by class name and window name (either may be null); 0 for none.
WindowHandle WindowFind(const char16_t* className, const char16_t* windowName);

// Queued for the window's thread; 1 when queued.
int MessagePost(WindowHandle window, std::uint32_t message, std::uint32_t wParam,
                std::int32_t lParam);
// Dispatched at once to the window's procedure; its result.
std::intptr_t MessageSend(WindowHandle window, std::uint32_t message, std::uint32_t wParam,
                          std::int32_t lParam);
// Blocks until a message is queued; 0 for the quit message (its exit code in wParam), 1
// otherwise, -1 on failure. The quit message comes after the messages posted before it and
// before queued input, so input that waited while the thread was busy is not handled after it.
int MessageGet(Message* message);
std::intptr_t MessageDispatch(const Message& message);
// The system's handling of a message the window procedure does not handle itself.
std::intptr_t MessageDefault(WindowHandle window, std::uint32_t message, std::uint32_t wParam,
                             std::int32_t lParam);
// A message number unique to the name, the same for every caller; 0 on failure.
std::uint32_t MessageRegister(const char16_t* name);

// The kit's modal message box, shown by the platform. Blocks until it closes. 1 for Yes, 2 for
// No, 0 when it cannot be shown or was closed without an answer.
int MessageBoxShow(WindowHandle owner, const char16_t* text, const char16_t* caption,
                   std::uint32_t style);

// --- Painting ----------------------------------------------------------------------------------

// Painting of a window's invalid area, between PaintBegin and PaintEnd. Colours are 0x00BBGGRR.
Handle PaintBegin(WindowHandle window);
int PaintFill(Handle canvas, const Rect& rect, std::uint32_t colour);
// One line of text centred in the rectangle.
int PaintText(Handle canvas, const char16_t* text, const Rect& rect, std::uint32_t colour);
void PaintEnd(WindowHandle window, Handle canvas);
// Asks for a later WM_PAINT of the whole window.
int WindowInvalidate(WindowHandle window);

// --- Shell message queues ----------------------------------------------------------------------

// Opens (creating when absent) a named message queue; 0 when it cannot be opened.
Handle QueueOpen(const char16_t* name, const MsgQueueOptions* options);
// Writes one message; never waits when the time-out is 0. Non-zero when written.
int QueueWrite(Handle queue, const void* data, std::uint32_t size, std::uint32_t timeout,
               std::uint32_t flags);

}  // namespace platform
