// The host's command line and process services: children started with posix_spawn (never
// through a shell), waited for and reaped by their own pid only.
//
// The child inherits the launcher's nice value and scheduling, which is what
// INHERIT_CALLER_PRIORITY asks for; it is the only creation flag served, and a request with any
// other flag fails. With handle inheritance off the child receives standard input, output and
// error alone; with it on, every descriptor not marked close-on-exec.
#include <fcntl.h>
#include <linux/close_range.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/common/device_command_line.h"
#include "platform/host/host_backend.h"
#include "platform/host/host_paths.h"
#include "platform/host/host_signals.h"
#include "platform/text.h"

namespace platform {
namespace {

// The device's code for a failed start with this errno.
std::uint32_t DeviceError(int error) {
    switch (error) {
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
        case ELOOP: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM: return ERROR_ACCESS_DENIED;
        case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
        case EISDIR: return ERROR_DIRECTORY;
        case ENAMETOOLONG: return ERROR_BAD_PATHNAME;
        case ENOMEM:
        case EAGAIN: return ERROR_NOT_ENOUGH_MEMORY;
        default: return kHostErrorBit | static_cast<std::uint32_t>(error);
    }
}

// Why a program that is there could not be started for want of a file (ENOENT from the start
// itself): the interpreter its #! line names, or the loader an executable names, is missing.
// Read with the system's own calls: a file stream would link the C++ locale machinery into the
// static launcher for one line; the system looks at no more of a #! line than this either.
std::string WhyMissing(const std::string& path) {
    std::string line(4096, '\0');
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    const ssize_t n = fd < 0 ? 0 : ::read(fd, line.data(), line.size());
    if (fd >= 0) ::close(fd);
    line.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    line.resize(std::min(line.size(), line.find('\n')));
    if (!line.starts_with("#!")) return "the loader it needs is missing";
    const std::size_t begin = line.find_first_not_of(" \t", 2);
    if (begin == std::string::npos) return "its #! line names no interpreter";
    const std::size_t end = line.find_first_of(" \t\r", begin);
    const std::string interpreter = line.substr(begin, end - begin);
    struct stat info {};
    if (::stat(interpreter.c_str(), &info) != 0) return "its interpreter " + interpreter + " is missing";
    return "its interpreter " + interpreter + " cannot be started: something it needs is missing";
}

// Why the path names no program, 0 when it is a regular file the process may execute. Asked only
// once a start has failed, to say why in the device's words: the exec's refusal alone does not
// tell a missing file from a missing folder, nor a folder or a device from a file that may not
// be executed.
std::uint32_t WhyNotAProgram(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        const int error = errno;
        if (error != ENOENT) return DeviceError(error);
        const std::string folder = path.substr(0, path.rfind('/') + 1);
        struct stat where {};
        const bool folderThere = ::stat(folder.c_str(), &where) == 0 && S_ISDIR(where.st_mode);
        return folderThere ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    }
    if (S_ISDIR(info.st_mode)) return ERROR_DIRECTORY;
    if (!S_ISREG(info.st_mode)) return ERROR_BAD_EXE_FORMAT;
    if (::access(path.c_str(), X_OK) != 0) return ERROR_ACCESS_DENIED;
    return 0;
}

enum class Reap { Ended, Running, Gone };

// waitpid on the child's own pid alone, never -1, so no other child of the process is reaped.
// Only a wait for a whole tree (host_signals.cpp) reaps whatever else of the process has ended,
// other children started here included: the launcher starts one viewer and waits for it alone.
Reap TryReap(HostChild& child, int options) {
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(child.pid, &status, options);
    } while (r == -1 && errno == EINTR);
    if (r == 0) return Reap::Running;
    child.reaped = true;
    if (r == -1) return Reap::Gone;  // reaped by someone else: its pid is no longer ours
    child.status = status;
    return Reap::Ended;
}

}  // namespace

HostProcesses::~HostProcesses() {
    for (auto& [pid, child] : children) {
        if (!child.reaped) TryReap(child, WNOHANG);
    }
}

void HostProcesses::ReapClosed() {
    for (auto it = children.begin(); it != children.end();) {
        HostChild& child = it->second;
        if (child.openHandles == 0 && !child.reaped) TryReap(child, WNOHANG);
        if (child.openHandles == 0 && child.reaped) {
            it = children.erase(it);
        } else {
            ++it;
        }
    }
}

HostChild* HostProcesses::Find(Handle handle) {
    const auto it = handles.find(handle);
    return it != handles.end() ? &children.at(it->second) : nullptr;
}

std::optional<int> HostProcesses::ExitStatus(Handle handle) {
    const HostChild* child = Find(handle);
    return child != nullptr ? child->status : std::nullopt;
}

void HostBackend::WaitForWholeTrees(bool tree) { m_processes.waitForTree = tree; }

void HostBackend::SetArguments(const std::vector<std::string>& arguments) {
    std::vector<std::u16string> texts;
    texts.reserve(arguments.size());
    for (const std::string& argument : arguments) texts.push_back(Utf8ToUtf16(argument));
    m_processes.commandLine = BuildCommandLine(texts);
}

const char16_t* HostBackend::CommandLineGet() { return m_processes.commandLine.c_str(); }

std::uint32_t HostBackend::LastErrorGet() { return m_processes.lastError; }

// The words of the host's own codes: those of the last failed start, or the system's for the
// errno it carries.
std::u16string HostBackend::ErrorText(std::uint32_t error) {
    if ((error & kHostErrorBit) == 0) return {};
    if (error == m_processes.lastError && !m_processes.lastErrorText.empty()) {
        return Utf8ToUtf16(m_processes.lastErrorText);
    }
    return Utf8ToUtf16(std::strerror(static_cast<int>(error & ~kHostErrorBit)));
}

int HostBackend::ProcessCreate(const char16_t* application, const char16_t* commandLine,
                               int inheritHandles, std::uint32_t flags, ProcessInformation* pi) {
    m_processes.ReapClosed();
    const auto fail = [&](std::uint32_t error, std::string text = {}) {
        m_processes.lastError = error;
        m_processes.lastErrorText = std::move(text);
        return 0;
    };
    if ((flags & ~INHERIT_CALLER_PRIORITY) != 0) return fail(ERROR_INVALID_PARAMETER);
    const std::string path = HostPathFromDevice(application);
    // A start that fails for any reason says first whether the path names a program at all.
    const auto failToStart = [&](std::uint32_t error) {
        const std::uint32_t why = WhyNotAProgram(path);
        return fail(why != 0 ? why : error);
    };

    // argv[0] is the program's path; the rest is the command line split as a device program
    // splits its own, so the child sees exactly the arguments that built it.
    std::vector<std::string> arguments{path};
    if (commandLine != nullptr) {
        for (const std::u16string& argument : SplitCommandLine(commandLine)) {
            arguments.push_back(Utf16ToUtf8(argument));
        }
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    // Once a stop signal has arrived the launch ends at its next step: nothing more is started.
    if (PendingStop() != 0) return failToStart(ERROR_CANCELLED);
    // What the child leaves behind must become this process's to be waited for.
    if (m_processes.waitForTree && !BecomeReaper()) return failToStart(ERROR_NOT_ENOUGH_MEMORY);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return failToStart(ERROR_NOT_ENOUGH_MEMORY);
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return failToStart(ERROR_NOT_ENOUGH_MEMORY);
    }
    // The child starts as if from a shell: every signal with its default action and none
    // blocked, whatever this process ignores or blocks. The set of all signals is made by hand:
    // sigfillset leaves out the C library's own two real-time signals, which the child would
    // then start with ignored.
    sigset_t all;
    sigset_t none;
    std::memset(&all, 0xFF, sizeof all);
    sigemptyset(&none);
    int error = posix_spawnattr_setsigdefault(&attributes, &all);
    if (error == 0) error = posix_spawnattr_setsigmask(&attributes, &none);
    if (error == 0) {
        constexpr short kFlags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
        error = posix_spawnattr_setflags(&attributes, kFlags);
    }
    if (error == 0 && inheritHandles == 0) {
        error = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        // Refused when the limit on descriptors leaves no number above 2 (prlimit --nofile=3):
        // one there came before the limit, and close-on-exec keeps it from the child.
        if (error == EBADF) error = ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0 ? 0 : errno;
    }
    pid_t pid = 0;
    if (error == 0) {
        error = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        if (const std::uint32_t why = WhyNotAProgram(path); why != 0) return fail(why);
        // A file missing for a program that is there is one it needs to start.
        if (error == ENOENT) return fail(kHostErrorBit | ENOENT, WhyMissing(path));
        return fail(DeviceError(error));
    }

    const Handle process = NewHandle();
    const Handle thread = NewHandle();
    m_processes.children[pid] = HostChild{pid, 2, false, std::nullopt, false};
    m_processes.handles[process] = pid;
    m_processes.handles[thread] = pid;
    // The child's main thread has the pid as its id.
    *pi = ProcessInformation{process, thread, static_cast<std::uint32_t>(pid),
                             static_cast<std::uint32_t>(pid)};
    return 1;
}

std::uint32_t HostBackend::ProcessWait(Handle process, std::uint32_t timeout) {
    m_processes.ReapClosed();
    HostChild* child = m_processes.Find(process);
    if (child == nullptr) return WAIT_FAILED;
    // Reaped without a status: reaped by someone else, its pid no longer ours to wait on.
    if (child->reaped && !child->status) return WAIT_FAILED;
    const bool tree = m_processes.waitForTree;
    if (child->reaped && (!tree || child->treeEnded)) return WAIT_OBJECT_0;
    // Stop signals that arrive meanwhile go on to the child (or its whole tree), and the wait
    // goes on.
    int status = child->status.value_or(0);
    bool reaped = child->reaped;
    const long ms = timeout == INFINITE ? -1L : static_cast<long>(timeout);
    const int r = WaitForChild(child->pid, tree, ms, &status, &reaped);
    if (reaped && !child->reaped) {
        child->reaped = true;
        child->status = status;
    }
    switch (r) {
        case 1:
            child->treeEnded = true;
            return WAIT_OBJECT_0;
        case 0: return WAIT_TIMEOUT;
        default:
            child->reaped = true;  // reaped by someone else: its pid is no longer ours
            return WAIT_FAILED;
    }
}

// Only process and thread handles are closed here; a file or queue handle is not this
// service's, and closing it must not disturb it.
int HostBackend::HandleClose(Handle handle) {
    HostChild* child = m_processes.Find(handle);
    const bool known = child != nullptr;
    if (known) {
        --child->openHandles;
        m_processes.handles.erase(handle);
    }
    m_processes.ReapClosed();
    return known ? 1 : 0;
}

}  // namespace platform
