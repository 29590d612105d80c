// The Win32 backend's process services: the command line as the device gives it, the module's
// path, process creation and waiting, handle closing and the quit message.
#include <string>

#include "platform/common/program_io.h"
#include "platform/win32/win32_backend.h"
#include "platform/win32/command_line.h"

namespace platform {
namespace {

// A batch file would be started through the command interpreter, which reads the command line
// by rules of its own: the seam starts programs only.
bool IsBatchFile(std::u16string_view path) {
    if (path.size() < 4) return false;
    std::u16string ending(path.substr(path.size() - 4));
    for (char16_t& c : ending) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return ending == u".bat" || ending == u".cmd";
}

}  // namespace

std::u16string Win32Backend::ModuleFileName() {
    // Windows reports a path that did not fit by filling the whole buffer: asked again with
    // twice the room until it fits, up to the longest path Windows has.
    std::u16string path(MAX_PATH, u'\0');
    for (;;) {
        const DWORD stored =
            GetModuleFileNameW(nullptr, Wide(path.data()), static_cast<DWORD>(path.size()));
        if (stored == 0) return {};
        if (stored < path.size()) {
            path.resize(stored);
            return path;
        }
        if (path.size() >= kLongestWindowsPath) return {};
        path.resize(path.size() * 2);
    }
}

const char16_t* Win32Backend::CommandLineGet() {
    if (!m_commandLineRead) {
        const auto* whole = reinterpret_cast<const char16_t*>(GetCommandLineW());
        m_commandLine = DropProgramName(whole != nullptr ? whole : u"");
        m_commandLineRead = true;
    }
    return m_commandLine.c_str();
}

// The desktop gives a child the whole command line, its own name first: the application's
// quoted path goes before the device's command line, so that the child's CommandLineGet is
// exactly the command line given here. The device's INHERIT_CALLER_PRIORITY becomes the
// caller's priority class, given to the child before it runs its first instruction (it is
// started suspended for that, as Wine does not honour a priority class among the creation
// flags); other flags mean the same on both and pass unchanged. When whole trees are waited
// for, the child is put in its job while still suspended too, so that nothing it starts escapes.
int Win32Backend::ProcessCreate(const char16_t* application, const char16_t* commandLine,
                                int inheritHandles, std::uint32_t flags, ProcessInformation* pi) {
    pi->hProcess = 0;
    const auto fail = [&](std::uint32_t error) {
        m_lastError = error;
        return 0;
    };
    // CreateProcessW would look for a bare or relative name in the current folder and along the
    // search path: the device has neither, so only a full path is started.
    if (IsBatchFile(application)) return fail(device::kBadExeFormat);
    std::u16string line = CommandLineFor(application, commandLine != nullptr ? commandLine : u"");
    if (line.empty()) return fail(device::kInvalidParameter);

    const bool callerPriority = (flags & device::kInheritCallerPriority) != 0;
    const DWORD priority = GetPriorityClass(GetCurrentProcess());
    const bool heldBack = callerPriority || m_waitForTrees;
    DWORD creation = flags & ~device::kInheritCallerPriority;
    if (callerPriority) creation |= priority;
    if (heldBack) creation |= CREATE_SUSPENDED;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(Wide(application), Wide(line.data()), nullptr, nullptr,
                        inheritHandles != 0 ? TRUE : FALSE, creation, nullptr, nullptr, &startup,
                        &started)) {
        return fail(GetLastError());
    }
    if (!FitsSeam(started.hProcess) || !FitsSeam(started.hThread)) {
        // Never seen on Win64; a child that could not be waited for is not left running.
        TerminateProcess(started.hProcess, 1);
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
        return fail(device::kNotEnoughMemory);
    }
    std::unique_ptr<ProcessTree> tree;
    if (m_waitForTrees) {
        DWORD why = 0;
        tree = ProcessTree::Adopt(started.hProcess, &why);
        if (tree == nullptr) {
            SayToUser("pelmora: PELMORA_WAIT=tree cannot be had: the viewer cannot be put in a "
                      "job of its own (" + SystemReason(why) + "); waiting for the viewer alone");
        }
    }
    if (callerPriority) SetPriorityClass(started.hProcess, priority);
    if (heldBack && (flags & CREATE_SUSPENDED) == 0) ResumeThread(started.hThread);
    pi->hProcess = Keep(started.hProcess, Kind::Process);
    if (tree != nullptr) m_trees[pi->hProcess] = std::move(tree);
    pi->hThread = Keep(started.hThread, Kind::Thread);
    pi->dwProcessId = started.dwProcessId;
    pi->dwThreadId = started.dwThreadId;
    return 1;
}

std::uint32_t Win32Backend::LastErrorGet() { return m_lastError; }

// The wait serves none of the thread's queue, as on the device: posted messages and input wait
// in it, and nothing is painted, until the wait is over. Messages that other threads and
// programs send to the thread's windows are answered meanwhile, though: a program that sends a
// message to every top-level window (a setting's change, a hang check) would otherwise wait
// for the launcher as long as the viewer runs. A process started with its tree is waited for
// until its tree's last process has ended.
std::uint32_t Win32Backend::ProcessWait(Handle process, std::uint32_t timeout) {
    HANDLE h = Lookup(process, Kind::Process);
    if (h == nullptr) h = Lookup(process, Kind::Thread);
    if (h == nullptr) return device::kWaitFailed;
    if (const auto tree = m_trees.find(process); tree != m_trees.end()) h = tree->second->Ended();
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        DWORD left = timeout;
        if (timeout != INFINITE) {
            const ULONGLONG passed = GetTickCount64() - start;
            left = passed >= timeout ? 0 : static_cast<DWORD>(timeout - passed);
        }
        const DWORD r = MsgWaitForMultipleObjectsEx(1, &h, left, QS_SENDMESSAGE, 0);
        if (r != WAIT_OBJECT_0 + 1) return r;
        // Handles the messages sent to the thread and retrieves nothing: a look at the sent
        // messages only, which leaves the posted ones and the input where they are.
        MSG ignored;
        PeekMessageW(&ignored, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

int Win32Backend::HandleClose(Handle handle) {
    const auto it = m_opened.find(handle);
    if (it == m_opened.end()) return 0;
    m_opened.erase(it);
    m_trees.erase(handle);  // no longer watched; its processes go on
    return CloseHandle(FromSeam<HANDLE>(handle)) ? 1 : 0;
}

void Win32Backend::QuitPost(int exitCode) { PostQuitMessage(exitCode); }

}  // namespace platform
