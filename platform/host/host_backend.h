// The host backend: the seam served by this machine. Files, processes and the shell's message
// queue are real; the display driver and the shell's taskbar are simulated; windows live in the
// in-process window system of its base. Each area keeps its state in its own part (host_*.h)
// and its operations in its own file (host_*.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/common/program_io.h"
#include "platform/common/simulated_display.h"
#include "platform/common/windowed_backend.h"
#include "platform/host/host_files.h"
#include "platform/host/host_process.h"
#include "platform/host/host_shell.h"
#include "platform/host/real_desktop.h"

namespace platform {

// The host's window handles carry the id of the process that made the window, so that a shell
// reading a handle from a record can also tell which process wrote it:
//
//   handle = process id << 10 | window number
//
// A process numbers its windows 0 to 1023 in turn (the shell's simulated taskbar is its first),
// and a number is handed out again once its window is destroyed: at most 1024 windows live at
// once, and one more is not made. Linux process ids are below 2^22, so the handle fits in 32
// bits, and no process id is 0, so no handle is 0.
inline constexpr unsigned kHostWindowNumberBits = 10;
inline constexpr std::uint32_t kHostWindowNumbers = 1u << kHostWindowNumberBits;

constexpr WindowHandle HostWindowHandle(std::uint32_t processId, std::uint32_t number) {
    return (processId << kHostWindowNumberBits) | (number & (kHostWindowNumbers - 1));
}

// The id of the process that made a window of the host, from its handle.
constexpr std::uint32_t ProcessOfHostWindow(WindowHandle window) {
    return window >> kHostWindowNumberBits;
}

class HostBackend : public WindowedBackend {
public:
    HostBackend();
    // Puts back what the real desktop was changed in.
    ~HostBackend() override;

    // The program's arguments after its own name, joined into the device's command line.
    void SetArguments(const std::vector<std::string>& arguments);
    // With true, a wait for a started program lasts until it and every process it left behind
    // have ended, and the stop signals passed on reach all of them.
    void WaitForWholeTrees(bool tree);
    // From now on a file that is there but cannot be looked at, opened for reading or read (the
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
    const char16_t* CommandLineGet() override;
    int ProcessCreate(const char16_t* application, const char16_t* commandLine,
                      int inheritHandles, std::uint32_t flags, ProcessInformation* pi) override;
    std::uint32_t LastErrorGet() override;
    std::u16string ErrorText(std::uint32_t error) override;
    std::uint32_t ProcessWait(Handle process, std::uint32_t timeout) override;
    int HandleClose(Handle handle) override;
    // COM has nothing to initialise on the host; the call is traced all the same.
    std::int32_t ComInit(std::uint32_t) override { return S_OK; }
    // The text to standard error.
    void DebugOutput(const char16_t* text) override;
    // The host's display is the simulated one, shared with the Windows program, unless the
    // real desktop's output is asked for.
    std::int32_t DisplayChange(DisplaySettingsRecord* record, std::uint32_t flags) override {
        return m_real.display ? RealDisplayChange(record, flags) : m_display.Change(record, flags);
    }
    // The simulated taskbar is shown and hidden as any window; with the real panel asked for,
    // the desktop's panel with it.
    int WindowShow(WindowHandle window, int command) override;
    Handle QueueOpen(const char16_t* name, const MsgQueueOptions& options) override;
    int QueueWrite(Handle queue, const void* data, std::uint32_t size, std::uint32_t timeout,
                   std::uint32_t flags) override;

    // Asked for by the user (PELMORA_DISPLAY=real, PELMORA_TASKBAR=real): the display service
    // turns the desktop's output (display), the taskbar's show-window calls hide and show the
    // desktop's panel (panel). Without a desktop (none could be reached) every real display
    // call fails as the device's driver does, and no panel is hidden.
    void UseRealDesktop(std::unique_ptr<RealDesktop> desktop, bool display, bool panel);
    // Puts back what the launcher changed of the real desktop, as found at the start, and
    // removes its put-back file: at every end of the program.
    void PutBackDesktop();
    // The same from a crash's signal handler.
    void PutBackDesktopOnCrash();

    // For the host's own tests and tools: the simulated parts' state.
    SimulatedDisplay& Display() { return m_display; }
    HostShell& Shell() { return m_shell; }
    HostProcesses& Processes() { return m_processes; }

protected:
    // The next free number of this process's windows, in its handle (above).
    WindowHandle NewWindowHandle() override;

private:
    std::int32_t RealDisplayChange(DisplaySettingsRecord* record, std::uint32_t flags);
    // Before the real desktop's first change: its put-back file written.
    void BeforeRealChange();

    // Files, processes and queues share one range of small handles.
    Handle NewHandle() { return m_nextHandle++; }

    Handle m_nextHandle = 4;
    std::uint32_t m_nextWindowNumber = 0;
    HostFiles m_files;
    UnreadableSettingsNotice m_unreadable;
    HostProcesses m_processes;
    SimulatedDisplay m_display;
    HostShell m_shell;
    struct Real {
        std::unique_ptr<RealDesktop> desktop;
        bool display = false, panel = false;  // what the user asked for
        bool turned = false, hidden = false;  // what has been changed and not put back
        std::string file;                     // the put-back file, once written
    } m_real;
};

// The process's host backend. It is constructed before, and destroyed after, every static object
// of the program, so the platform still serves the application object's destructor.
HostBackend& TheHostBackend();

// The program's choice of the real desktop, from its environment: PELMORA_DISPLAY=real and
// PELMORA_TASKBAR=real ask for the desktop's output and panel, PELMORA_OUTPUT names the output.
// When either is asked for, the real desktop's helper is started (desktop_helper.h): it puts back
// what vanished launchers left first, and a crash puts back what this one changed. Neither asked
// for: nothing is read, started, connected or written.
void ChooseRealDesktop(HostBackend& host);

}  // namespace platform
