// The seam's front: checks each call's arguments as platform/backend.h promises the backends,
// forwards the call to the installed backend and records it in the trace sink once it has
// returned (so a call made while a sent message is being handled is recorded before the send
// that carried it).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/backend.h"
#include "platform/events.h"
#include "platform/seam.h"

namespace platform {
namespace {

Installation g_installed;
// How many seam calls are under way on the launcher's thread: a call made while another one is
// under way (a window procedure's call while a message is sent) is nested in it.
unsigned g_underWay = 0;
// The reason of the last ProcessCreate the front refused itself, 0 once a backend was asked: the
// front answers LastErrorGet for its own refusals.
std::uint32_t g_refusedCreate = 0;


// Builds the event only when there is a sink, so an untraced run pays for no event. Called by
// a call's front while it is still under way, so the calls that carry it are the others.
template <typename Build>
void Trace(Build&& build) {
    // The count still includes the call being recorded, hence the minus one. When a window
    // procedure calls WindowShow during a MessageSend, the count is 2 and WindowShow is recorded
    // with 1; the send follows with 0. Without a live Call the unsigned count would wrap, so Trace
    // belongs only inside a front.
    if (g_installed.trace != nullptr) g_installed.trace->Record(build(), g_underWay - 1);
}

// Receives null as well as text, since a front that refuses a null argument still records the call
// with that argument.
TraceValue Text(const char16_t* s) { return TraceValue(s); }

// Stores the text, zero-terminated, in a caller's buffer of at least one character, cut to
// capacity - 1 characters when it does not fit; the characters stored.
std::uint32_t StoreCut(const std::u16string& text, char16_t* buffer, std::uint32_t capacity) {
    const auto stored =
        static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), capacity - 1));
    text.copy(buffer, stored);
    buffer[stored] = 0;
    return stored;
}

}  // namespace

bool IsFullPath(const char16_t* path, PathForm form) {
    const auto separator = [](char16_t c) { return c == u'\\' || c == u'/'; };
    if (path == nullptr) return false;
    if (form == PathForm::Device) return separator(path[0]);
    // Windows: a drive's root, or a share (two separators and a server's name).
    const char16_t c = path[0];
    const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
    if (letter && path[1] == u':' && separator(path[2])) return true;
    return separator(path[0]) && separator(path[1]) && path[2] != 0 && !separator(path[2]);
}

Installation Install(Installation next) {
    const Installation previous = g_installed;
    g_installed = next.backend != nullptr ? next : Installation{};
    g_refusedCreate = 0;
    return previous;
}

// Returns a reference, so the fronts need no null check of their own; with no backend there is
// nothing to refer to, and the process stops with a message on stderr.
Backend& Installed() {
    if (g_installed.backend == nullptr) {
        std::fputs("pelmora: a platform call was made with no backend installed\n", stderr);
        std::abort();
    }
    return *g_installed.backend;
}

namespace {

// One call of the front for its whole length: counted as under way (a call made meanwhile is
// nested in it), and made of the backend in force.
class Call {
public:
    Call() : m_backend(Begin()) {}
    ~Call() { --g_underWay; }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    Backend* operator->() const { return &m_backend; }

private:
    static Backend& Begin() {
        ++g_underWay;
        return Installed();
    }
    Backend& m_backend;
};

}  // namespace

// A null path gives 0 without reaching the backend. The caller gets the backend's own number,
// while the trace keeps only whether it was non-zero.
int FileFind(const char16_t* path) {
    const Call b;
    const int r = path != nullptr ? b->FileFind(path) : 0;
    Trace([&] { return events::FileFind(Text(path), r != 0); });
    return r;
}

Handle FileOpen(const char16_t* path, std::uint32_t access, std::uint32_t share,
                std::uint32_t disposition, std::uint32_t attributes) {
    // Declared before anything else in each front, so that it is destroyed last and covers both
    // the backend's work and the Trace.
    const Call b;
    const Handle r =
        path != nullptr ? b->FileOpen(path, access, share, disposition, attributes) : 0;
    Trace([&] { return events::FileOpen(Text(path), access, share, disposition, attributes, r); });
    return r;
}

// The handle goes on unchecked, here and in the other fronts that take one; judging it is left to
// the backend.
std::int64_t FileSize(Handle file) {
    const Call b;
    const std::int64_t r = b->FileSize(file);
    Trace([&] { return events::FileSize(file, r); });
    return r;
}

int FileRead(Handle file, void* buffer, std::uint32_t size, std::uint32_t* count) {
    const Call b;
    std::uint32_t delivered = 0;
    // A null buffer is accepted only for a read of zero bytes; with any other size the backend is
    // not asked and the read fails.
    const int r = buffer != nullptr || size == 0 ? b->FileRead(file, buffer, size, &delivered) : 0;
    // A failed read reports no bytes, whatever the backend put in the count: if it stored 10 and
    // returned 0, both the caller and the trace get 0.
    if (r == 0) delivered = 0;
    if (count != nullptr) *count = delivered;
    Trace([&] { return events::FileRead(file, size, r != 0, delivered); });
    return r;
}

void FileClose(Handle file) {
    const Call b;
    b->FileClose(file);
    Trace([&] { return events::FileClose(file); });
}

void* MemoryAlloc(std::size_t bytes) {
    const Call b;
    // A size of 0 gives a block all the same, and every backend's block is given zero-filled.
    const std::size_t size = bytes != 0 ? bytes : 1;
    void* r = b->MemoryAlloc(size);
    if (r != nullptr) std::memset(r, 0, size);
    Trace([&] { return events::MemoryAlloc(bytes, r != nullptr); });
    return r;
}

void MemoryFree(void* block) {
    const Call b;
    b->MemoryFree(block);
    Trace([&] { return events::MemoryFree(); });
}

std::uint32_t ModuleFileName(char16_t* buffer, std::uint32_t capacity) {
    const Call b;
    std::uint32_t r = 0;
    std::uint32_t stored = 0;
    if (buffer != nullptr && capacity != 0) {
        const std::u16string path = b->ModuleFileName();
        // A path that does not fit is cut, and the result is then the whole capacity, so that a
        // cut path is never taken for a whole one.
        stored = StoreCut(path, buffer, capacity);
        r = stored < path.size() ? capacity : stored;
    }
    // A cut path is traced as stored, without its terminating zero.
    Trace([&] {
        return events::ModuleFileName(
            capacity, r, r != 0 ? TraceValue(std::u16string(buffer, stored)) : TraceValue());
    });
    return r;
}

const char16_t* CommandLineGet() {
    const Call b;
    const char16_t* r = b->CommandLineGet();
    Trace([&] { return events::CommandLineGet(Text(r)); });
    return r;
}

int ProcessCreate(const char16_t* application, const char16_t* commandLine,
                  const void* processAttributes, const void* threadAttributes, int inheritHandles,
                  std::uint32_t flags, const void* environment, const char16_t* currentDirectory,
                  const void* startupInfo, ProcessInformation* pi) {
    const Call b;
    // The backends serve what the launcher asks for: no attributes, the caller's environment
    // and folder, no start-up information (platform/backend.h).
    const bool supported = processAttributes == nullptr && threadAttributes == nullptr &&
                           environment == nullptr && currentDirectory == nullptr &&
                           startupInfo == nullptr && pi != nullptr;
    // The device has no current folder and no search path: only a full path names a program.
    const bool full = application != nullptr && IsFullPath(application, b->Paths());
    int r = 0;
    if (!supported) {
        g_refusedCreate = ERROR_INVALID_PARAMETER;
    } else if (!full) {
        g_refusedCreate = ERROR_BAD_PATHNAME;
    } else {
        g_refusedCreate = 0;
        r = b->ProcessCreate(application, commandLine, inheritHandles, flags, pi);
    }
    if (r == 0 && pi != nullptr) pi->hProcess = 0;
    Trace([&] {
        return events::ProcessCreate(Text(application), Text(commandLine), inheritHandles != 0,
                                     flags, pi != nullptr ? pi->hProcess : 0);
    });
    return r;
}

std::uint32_t LastErrorGet() {
    const Call b;
    const std::uint32_t r = g_refusedCreate != 0 ? g_refusedCreate : b->LastErrorGet();
    Trace([&] { return events::LastErrorGet(r); });
    return r;
}

std::uint32_t ErrorTextGet(std::uint32_t error, char16_t* buffer, std::uint32_t capacity) {
    const Call b;
    std::uint32_t r = 0;
    if (buffer != nullptr && capacity != 0) {
        r = StoreCut(b->ErrorText(error), buffer, capacity);
    }
    Trace([&] {
        return events::ErrorTextGet(error, capacity, r,
                                    r != 0 ? TraceValue(std::u16string(buffer, r)) : TraceValue());
    });
    return r;
}

std::uint32_t ProcessWait(Handle process, std::uint32_t timeout) {
    const Call b;
    const std::uint32_t r = b->ProcessWait(process, timeout);
    Trace([&] { return events::ProcessWait(process, timeout, r); });
    return r;
}

int HandleClose(Handle handle) {
    const Call b;
    const int r = b->HandleClose(handle);
    Trace([&] { return events::HandleClose(handle); });
    return r;
}

void QuitPost(int exitCode) {
    const Call b;
    b->QuitPost(exitCode);
    Trace([&] { return events::QuitPost(exitCode); });
}

std::int32_t ComInit(const void* reserved, std::uint32_t flags) {
    const Call b;
    // The reserved pointer has to be null; any other value gives E_INVALIDARG and the backend is
    // not asked.
    const std::int32_t r = reserved == nullptr ? b->ComInit(flags) : E_INVALIDARG;
    Trace([&] { return events::ComInit(flags); });
    return r;
}

void DebugOutput(const char16_t* text) {
    const Call b;
    if (text != nullptr) b->DebugOutput(text);
    Trace([&] { return events::DebugOutput(Text(text)); });
}

std::int32_t DisplayChange(const char16_t* deviceName, DisplaySettingsRecord* record,
                           WindowHandle window, std::uint32_t flags, const void* parameter) {
    const Call b;
    // Recorded as passed in: the backend may write into the record during a query.
    const std::uint32_t fields = record != nullptr ? record->dmFields : 0;
    const std::uint32_t orientation = record != nullptr ? record->dmDisplayOrientation : 0;
    // Only the form without a device name, window or extra parameter is served, and it needs a
    // record. Anything else gives DISP_CHANGE_BADPARAM, and a missing record is traced with zero
    // fields and orientation.
    const bool supported =
        deviceName == nullptr && record != nullptr && window == 0 && parameter == nullptr;
    const std::int32_t r = supported ? b->DisplayChange(record, flags) : DISP_CHANGE_BADPARAM;
    Trace([&] { return events::DisplayChange(flags, fields, orientation, r); });
    return r;
}

int WindowRegisterClass(const WindowClass& windowClass) {
    const Call b;
    // A class needs both a name and a window procedure; without either the result is 0 and the
    // backend is not asked.
    const int r = windowClass.className != nullptr && windowClass.procedure != nullptr
                      ? b->WindowRegisterClass(windowClass)
                      : 0;
    Trace([&] {
        return events::WindowRegisterClass(Text(windowClass.className), windowClass.style, r);
    });
    return r;
}

WindowHandle WindowCreate(std::uint32_t exStyle, const char16_t* className, const char16_t* title,
                          std::uint32_t style, std::int32_t x, std::int32_t y, std::int32_t width,
                          std::int32_t height, WindowHandle parent, std::uint32_t id) {
    const Call b;
    // Only the class name is checked. The title goes to the backend as given, even when null, and
    // is not part of the event.
    const WindowHandle r = className != nullptr ? b->WindowCreate(exStyle, className, title, style,
                                                                  x, y, width, height, parent, id)
                                                : 0;
    Trace([&] {
        return events::WindowCreate(Text(className), x, y, width, height, parent, id, style,
                                    exStyle, r);
    });
    return r;
}

std::uint32_t WindowSetStyle(WindowHandle window, std::uint32_t style) {
    const Call b;
    const std::uint32_t r = b->WindowSetStyle(window, style);
    Trace([&] { return events::WindowSetStyle(window, style, r); });
    return r;
}

int WindowSetPos(WindowHandle window, WindowHandle insertAfter, std::int32_t x, std::int32_t y,
                 std::int32_t width, std::int32_t height, std::uint32_t flags) {
    const Call b;
    const int r = b->WindowSetPos(window, insertAfter, x, y, width, height, flags);
    Trace([&] { return events::WindowSetPos(window, insertAfter, x, y, width, height, flags); });
    return r;
}

int WindowClientRect(WindowHandle window, Rect* rect) {
    const Call b;
    // Starts as an empty rectangle, so that a backend which fails without writing leaves zeros.
    // The caller's rectangle is overwritten on failure too, and a null pointer merely drops the
    // result. The trace gets extents, not corners: 0, 0, 480, 800 is recorded as 480 by 800.
    Rect got{0, 0, 0, 0};
    const int r = b->WindowClientRect(window, &got);
    if (rect != nullptr) *rect = got;
    Trace([&] {
        return events::WindowClientRect(window, r, got.right - got.left, got.bottom - got.top);
    });
    return r;
}

int WindowShow(WindowHandle window, int command) {
    const Call b;
    const int r = b->WindowShow(window, command);
    Trace([&] { return events::WindowShow(window, command, r); });
    return r;
}

int WindowBringToTop(WindowHandle window) {
    const Call b;
    const int r = b->WindowBringToTop(window);
    Trace([&] { return events::WindowBringToTop(window); });
    return r;
}

int WindowDestroy(WindowHandle window) {
    const Call b;
    const int r = b->WindowDestroy(window);
    Trace([&] { return events::WindowDestroy(window); });
    return r;
}

WindowHandle WindowFind(const char16_t* className, const char16_t* windowName) {
    const Call b;
    // Neither name is checked, so a null one reaches the backend as it is.
    const WindowHandle r = b->WindowFind(className, windowName);
    Trace([&] { return events::WindowFind(Text(className), Text(windowName), r); });
    return r;
}

int WindowInvalidate(WindowHandle window) {
    const Call b;
    const int r = b->WindowInvalidate(window);
    Trace([&] { return events::WindowInvalidate(window); });
    return r;
}

int MessagePost(WindowHandle window, std::uint32_t message, std::uint32_t wParam,
                std::int32_t lParam) {
    const Call b;
    const int r = b->MessagePost(window, message, wParam, lParam);
    Trace([&] { return events::MessagePost(window, message, wParam, lParam, r); });
    return r;
}

std::intptr_t MessageSend(WindowHandle window, std::uint32_t message, std::uint32_t wParam,
                          std::int32_t lParam) {
    const Call b;
    const std::intptr_t r = b->MessageSend(window, message, wParam, lParam);
    Trace([&] { return events::MessageSend(window, message, wParam, lParam, r); });
    return r;
}

int MessageGet(Message* message) {
    const Call b;
    // The backend fills a local message, so the trace has fields to record even when the caller
    // passes null; the backend is asked in that case too.
    Message got{0, 0, 0, 0};
    const int r = b->MessageGet(&got);
    if (message != nullptr) *message = got;
    Trace([&] { return events::MessageGet(got.window, got.message, got.wParam, got.lParam, r); });
    return r;
}

std::intptr_t MessageDispatch(const Message& message) {
    const Call b;
    // Seam calls made while the message is being handled have Calls of their own, and their events
    // come before this one, one level deeper or more.
    const std::intptr_t r = b->MessageDispatch(message);
    Trace([&] {
        return events::MessageDispatch(message.window, message.message, message.wParam,
                                       message.lParam, r);
    });
    return r;
}

std::intptr_t MessageDefault(WindowHandle window, std::uint32_t message, std::uint32_t wParam,
                             std::int32_t lParam) {
    const Call b;
    const std::intptr_t r = b->MessageDefault(window, message, wParam, lParam);
    Trace([&] { return events::MessageDefault(window, message, wParam, lParam, r); });
    return r;
}

std::uint32_t MessageRegister(const char16_t* name) {
    const Call b;
    // An empty name is refused like a null one. The null test has to stand first, since the second
    // test reads the first character.
    const std::uint32_t r = name != nullptr && *name != 0 ? b->MessageRegister(name) : 0;
    Trace([&] { return events::MessageRegister(Text(name), r); });
    return r;
}

int MessageBoxShow(WindowHandle owner, const char16_t* text, const char16_t* caption,
                   std::uint32_t style) {
    const Call b;
    const int r = b->MessageBoxShow(owner, text, caption, style);
    Trace([&] { return events::MessageBoxShow(owner, Text(text), Text(caption), style, r); });
    return r;
}

Handle PaintBegin(WindowHandle window) {
    const Call b;
    // The result is the canvas that PaintFill and PaintText take, and PaintEnd is given it
    // together with the window.
    const Handle r = b->PaintBegin(window);
    Trace([&] { return events::PaintBegin(window, r); });
    return r;
}

int PaintFill(Handle canvas, const Rect& rect, std::uint32_t colour) {
    const Call b;
    const int r = b->PaintFill(canvas, rect, colour);
    Trace([&] { return events::PaintFill(canvas, rect, colour); });
    return r;
}

int PaintText(Handle canvas, const char16_t* text, const Rect& rect, std::uint32_t colour) {
    const Call b;
    // Null text draws nothing and returns 0; an empty string is still passed on.
    const int r = text != nullptr ? b->PaintText(canvas, text, rect, colour) : 0;
    Trace([&] { return events::PaintText(canvas, Text(text), rect, colour); });
    return r;
}

void PaintEnd(WindowHandle window, Handle canvas) {
    const Call b;
    b->PaintEnd(window, canvas);
    Trace([&] { return events::PaintEnd(window, canvas); });
}

Handle QueueOpen(const char16_t* name, const MsgQueueOptions* options) {
    const Call b;
    const Handle r = name != nullptr && options != nullptr ? b->QueueOpen(name, *options) : 0;
    Trace([&] {
        // A missing options record is traced as one with all five fields zero, so the event has
        // the same shape for a refused call.
        return events::QueueOpen(Text(name), options != nullptr ? *options : MsgQueueOptions{},
                                 r);
    });
    return r;
}

int QueueWrite(Handle queue, const void* data, std::uint32_t size, std::uint32_t timeout,
               std::uint32_t flags) {
    const Call b;
    // Only the data pointer is checked; size, timeout and flags are the backend's to judge.
    const int r = data != nullptr ? b->QueueWrite(queue, data, size, timeout, flags) : 0;
    Trace([&] {
        // The record's two fields, as the shell will read them.
        std::uint32_t fields[2] = {0, 0};
        // Both fields are traced or neither. They take 8 bytes, so a 232-byte AskShellRecord
        // yields its code and windowHandle, while a 7-byte write is recorded with two null values
        // and its size.
        const bool whole = data != nullptr && size >= sizeof fields;
        // Copied bytewise because the data comes as an untyped pointer, with no promise that it is
        // aligned for 32-bit reads.
        if (whole) std::memcpy(fields, data, sizeof fields);
        return events::QueueWrite(queue, size, whole ? TraceValue(fields[0]) : TraceValue(nullptr),
                                  whole ? TraceValue(fields[1]) : TraceValue(nullptr), timeout,
                                  flags, r);
    });
    return r;
}

}  // namespace platform
