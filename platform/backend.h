// The interface every backend of the seam implements, and the one place that says which backend
// and which trace sink are in force. Only operating-system-independent declarations here. The
// core never includes this header: it calls the functions of platform/seam.h, whose front
// (platform/seam.cpp) checks the arguments, forwards here and records the call in the trace
// sink, so every backend's calls are checked and traced the same way.
//
// Each call is declared once, with its contract: what the front has already made sure of
// ("Front:"), and what the backend answers. A rule that every backend would follow alike is the
// front's, written there once: the zero fill of allocated memory, the cut of a module path that
// does not fit its buffer, and the refusal of a program path that is not full. Every call has a
// body giving the device's neutral failure value, so a new backend compiles with no override at
// all and serves only what it has; a call it does not serve fails as on a device without that
// service. Where a call's signature here is narrower than the seam's, the front has refused every
// argument the backend would not serve, and the backend receives only the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/records.h"
#include "platform/seam.h"
#include "platform/trace.h"

namespace platform {

// How a system writes a full path: the device's (and the host's) from a separator at the root,
// or Windows' from a drive's root (C:\...) or a share (\\server\...).
enum class PathForm { Device, Windows };
// Whether a path is full in that form: one relative to a current folder, or on Windows to the
// current drive's root, is not.
bool IsFullPath(const char16_t* path, PathForm form);

class Backend {
public:
    Backend() = default;
    virtual ~Backend() = default;
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    // --- Files: the device's paths, regular files only -----------------------------------------

    // Front: path non-null. 1 when anything exists at the path, 0 otherwise.
    virtual int FileFind(const char16_t* /*path*/) { return 0; }
    // Front: path non-null. A handle of the open file, 0 when refused.
    virtual Handle FileOpen(const char16_t* /*path*/, std::uint32_t /*access*/,
                            std::uint32_t /*share*/, std::uint32_t /*disposition*/,
                            std::uint32_t /*attributes*/) {
        return 0;
    }
    // Any handle, its own or not. The size in bytes, -1 when it cannot be had.
    virtual std::int64_t FileSize(Handle /*file*/) { return -1; }
    // Front: buffer non-null unless size is 0; count non-null and zeroed, and zeroed again when
    // this returns 0. 1 with the delivered count in *count, 0 on failure.
    virtual int FileRead(Handle /*file*/, void* /*buffer*/, std::uint32_t /*size*/,
                         std::uint32_t* /*count*/) {
        return 0;
    }
    // Any handle; one that is not an open file of this backend is left alone.
    virtual void FileClose(Handle /*file*/) {}

    // --- Memory ----------------------------------------------------------------------------------

    // Front: bytes at least 1; the front fills the block with zeros. Memory of at least the
    // size, null when it cannot be had.
    virtual void* MemoryAlloc(std::size_t /*bytes*/) { return nullptr; }
    // A block MemoryAlloc of this backend gave, or null.
    virtual void MemoryFree(void* /*block*/) {}

    // --- The process -----------------------------------------------------------------------------

    // Narrower than the seam's: the running executable's whole path, in the system's form; empty
    // when it cannot be had. The front stores it in the caller's buffer, and cuts one that does
    // not fit to capacity - 1 characters with the result capacity.
    virtual std::u16string ModuleFileName() { return {}; }
    // The command line without the program's own name; never null, lives as long as the
    // backend.
    virtual const char16_t* CommandLineGet() { return u""; }
    // Narrower than the seam's: the front has refused any attributes, environment, current
    // folder and start-up information, and a null record. Front: the application is a full path
    // in this backend's form (Paths()); the front refuses any other with ERROR_BAD_PATHNAME, so
    // none is ever resolved against a current folder or a search path. The command line may be
    // null. 1 with the record filled; 0 on failure (the front then sets pi->hProcess to 0), with
    // the reason kept for LastErrorGet.
    virtual int ProcessCreate(const char16_t* /*application*/, const char16_t* /*commandLine*/,
                              int /*inheritHandles*/, std::uint32_t /*flags*/,
                              ProcessInformation* /*pi*/) {
        return 0;
    }
    // The device's error code of the last ProcessCreate this backend failed, 0 before any did.
    // The front answers for a call it refused itself.
    virtual std::uint32_t LastErrorGet() { return 0; }
    // Narrower than the seam's: the system's words for the error code, without a line end;
    // empty when it has none. The front stores them in the caller's buffer, cut to fit.
    virtual std::u16string ErrorText(std::uint32_t /*error*/) { return {}; }
    // How this system writes a full path of a program.
    virtual PathForm Paths() const { return PathForm::Device; }
    // Any handle. Blocks until the process (or its thread) has ended or the time-out has passed:
    // WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED for a handle that is no process of this backend.
    virtual std::uint32_t ProcessWait(Handle /*process*/, std::uint32_t /*timeout*/) {
        return WAIT_FAILED;
    }
    // Any handle; only process and thread handles are closed here. 1 when closed.
    virtual int HandleClose(Handle /*handle*/) { return 0; }
    // The quit message with its exit code, for the calling thread's message loop.
    virtual void QuitPost(int /*exitCode*/) {}
    // Narrower than the seam's: the front has refused a reserved pointer. S_OK (0) on success.
    virtual std::int32_t ComInit(std::uint32_t /*flags*/) { return E_NOTIMPL; }
    // Front: text non-null. One text to the system's debug output.
    virtual void DebugOutput(const char16_t* /*text*/) {}

    // --- Display ---------------------------------------------------------------------------------

    // Narrower than the seam's: the front has refused a device name, a window, a parameter and a
    // null record. DISP_CHANGE_SUCCESSFUL (0) on success; the backend may write into the record
    // during a query, as a driver does.
    virtual std::int32_t DisplayChange(DisplaySettingsRecord* /*record*/, std::uint32_t /*flags*/) {
        return DISP_CHANGE_FAILED;
    }

    // --- Windows and messages (common/windowed_backend.h serves them in-process) ------------------

    // Front: class name and procedure non-null. 1 when registered (or already, with the same
    // procedure).
    virtual int WindowRegisterClass(const WindowClass& /*windowClass*/) { return 0; }
    // Front: class name non-null. The new window, 0 on failure.
    virtual WindowHandle WindowCreate(std::uint32_t /*exStyle*/, const char16_t* /*className*/,
                                      const char16_t* /*title*/, std::uint32_t /*style*/,
                                      std::int32_t /*x*/, std::int32_t /*y*/,
                                      std::int32_t /*width*/, std::int32_t /*height*/,
                                      WindowHandle /*parent*/, std::uint32_t /*id*/) {
        return 0;
    }
    // The previous style, 0 on failure.
    virtual std::uint32_t WindowSetStyle(WindowHandle /*window*/, std::uint32_t /*style*/) {
        return 0;
    }
    // 1 when the window was placed.
    virtual int WindowSetPos(WindowHandle /*window*/, WindowHandle /*insertAfter*/,
                             std::int32_t /*x*/, std::int32_t /*y*/, std::int32_t /*width*/,
                             std::int32_t /*height*/, std::uint32_t /*flags*/) {
        return 0;
    }
    // Front: rect non-null and zeroed; what the backend writes there is passed on whatever it
    // returns. 1 when the rectangle was had.
    virtual int WindowClientRect(WindowHandle /*window*/, Rect* /*rect*/) { return 0; }
    // The previous visibility: 1 if it was visible, 0 if not or for no such window.
    virtual int WindowShow(WindowHandle /*window*/, int /*command*/) { return 0; }
    virtual int WindowBringToTop(WindowHandle /*window*/) { return 0; }
    virtual int WindowDestroy(WindowHandle /*window*/) { return 0; }
    // Either name may be null. A top-level window, 0 for none.
    virtual WindowHandle WindowFind(const char16_t* /*className*/,
                                    const char16_t* /*windowName*/) {
        return 0;
    }
    // 1 when a later WM_PAINT of the window was asked for.
    virtual int WindowInvalidate(WindowHandle /*window*/) { return 0; }
    // Window 0 posts to the calling thread. 1 when queued.
    virtual int MessagePost(WindowHandle /*window*/, std::uint32_t /*message*/,
                            std::uint32_t /*wParam*/, std::int32_t /*lParam*/) {
        return 0;
    }
    // The window procedure's result, 0 when there is none to call.
    virtual std::intptr_t MessageSend(WindowHandle /*window*/, std::uint32_t /*message*/,
                                      std::uint32_t /*wParam*/, std::int32_t /*lParam*/) {
        return 0;
    }
    // Front: message non-null and zeroed; what the backend writes there is passed on. Blocks
    // until a message is there: 1 for a message, 0 for the quit message (its exit code in
    // wParam), -1 on failure (also when nothing could ever arrive).
    virtual int MessageGet(Message* /*message*/) { return -1; }
    // The window procedure's result, 0 when there is none to call.
    virtual std::intptr_t MessageDispatch(const Message& /*message*/) { return 0; }
    // The system's handling of a message a window procedure leaves to it.
    virtual std::intptr_t MessageDefault(WindowHandle /*window*/, std::uint32_t /*message*/,
                                         std::uint32_t /*wParam*/, std::int32_t /*lParam*/) {
        return 0;
    }
    // Front: name non-null and not empty. The same number for every caller of the name, 0 on
    // failure.
    virtual std::uint32_t MessageRegister(const char16_t* /*name*/) { return 0; }
    // Blocks until the box closes: 1 Yes, 2 No, 0 when it cannot be shown or closed unanswered.
    virtual int MessageBoxShow(WindowHandle /*owner*/, const char16_t* /*text*/,
                               const char16_t* /*caption*/, std::uint32_t /*style*/) {
        return 0;
    }

    // --- Painting --------------------------------------------------------------------------------

    // A canvas for the window's invalid area, 0 when there is nothing to paint on.
    virtual Handle PaintBegin(WindowHandle /*window*/) { return 0; }
    virtual int PaintFill(Handle /*canvas*/, const Rect& /*rect*/, std::uint32_t /*colour*/) {
        return 0;
    }
    // Front: text non-null.
    virtual int PaintText(Handle /*canvas*/, const char16_t* /*text*/, const Rect& /*rect*/,
                          std::uint32_t /*colour*/) {
        return 0;
    }
    virtual void PaintEnd(WindowHandle /*window*/, Handle /*canvas*/) {}

    // --- Shell message queues --------------------------------------------------------------------

    // Narrower than the seam's: the front has refused a null name and null options, and passes
    // the options by reference. A queue handle, 0 when it cannot be opened.
    virtual Handle QueueOpen(const char16_t* /*name*/, const MsgQueueOptions& /*options*/) {
        return 0;
    }
    // Front: data non-null. Non-zero when the message was written; never waits when the
    // time-out is 0.
    virtual int QueueWrite(Handle /*queue*/, const void* /*data*/, std::uint32_t /*size*/,
                           std::uint32_t /*timeout*/, std::uint32_t /*flags*/) {
        return 0;
    }
};

// What serves the seam: the backend, and the sink its calls are recorded in (null: untraced, so
// that no event is even built).
struct Installation {
    Backend* backend = nullptr;
    TraceSink* trace = nullptr;
};

// Puts a backend and its trace sink in force for the whole process (the program's entry, or a
// test fixture) and returns what it replaces. Both must outlive every seam call made while they
// are installed, the static destructors' included. A null backend uninstalls.
Installation Install(Installation next);
inline Installation Install(Backend* backend, TraceSink* trace = nullptr) {
    return Install(Installation{backend, trace});
}
// The backend in force; a seam call without one aborts with a message.
Backend& Installed();

// A backend and its sink in force for the life of the object; what was in force before is put
// back at its end.
class InForce {
public:
    explicit InForce(Backend& backend, TraceSink* trace = nullptr)
        : m_previous(Install(&backend, trace)) {}
    ~InForce() { Install(m_previous); }
    InForce(const InForce&) = delete;
    InForce& operator=(const InForce&) = delete;

private:
    Installation m_previous;
};

}  // namespace platform
