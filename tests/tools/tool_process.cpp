// Companion programs run as child processes, their output gathered through pipes.
#include "tests/tools/tool_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

// The returned pointers borrow from program and args, so both must outlive the array; the closing
// null is how execv finds its end.
std::vector<char*> Argv(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// A pipe that children wait at until its write end is closed everywhere, so that children
// started one after another run their programs at one moment; -1s for none.
struct Gate {
    int read = -1;
    int write = -1;
};

// Only the parent returns from here, with the child's pid or with -1 when fork fails. The child
// ends in execv or _exit: 126 when a checked setup step fails, 127 when the program cannot be run.
pid_t Start(const std::string& program, const std::vector<std::string>& args, int out, int err,
            const ToolStart& start, Gate gate = {}) {
    std::vector<char*> argv = Argv(program, args);
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (start.output) {
        // Opened before the change of folder and user, so a relative path counts from the caller's
        // folder and the file is created with the caller's rights.
        const int file = ::open(start.output->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (file < 0) ::_exit(126);
        ::dup2(file, 1);
    } else {
        ::dup2(out, 1);
    }
    ::dup2(err, 2);
    // With /dev/null as its input, a program that reads it gets an immediate end of file instead
    // of waiting on the test's terminal.
    const int none = ::open("/dev/null", O_RDONLY);
    ::dup2(none, 0);
    if (start.fileSizeLimit) {
        const rlimit limit{static_cast<rlim_t>(*start.fileSizeLimit),
                           static_cast<rlim_t>(*start.fileSizeLimit)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // Ignored, a write past the limit fails with EFBIG instead of ending the process.
        ::signal(SIGXFSZ, SIG_IGN);
    }
    if (start.queueBytesLimit) {
        const rlimit limit{static_cast<rlim_t>(*start.queueBytesLimit),
                           static_cast<rlim_t>(*start.queueBytesLimit)};
        // Raising a hard limit takes privileges, so this has to come before the user is changed
        // below.
        if (::setrlimit(RLIMIT_MSGQUEUE, &limit) != 0) ::_exit(126);
    }
    // Entered while the caller's rights still hold. A relative program path is then looked up from
    // this folder, since execv comes later.
    if (start.folder && ::chdir(start.folder->c_str()) != 0) ::_exit(126);
    if (start.user) {
        const uid_t user = *start.user;
        const gid_t group = start.group.value_or(static_cast<gid_t>(user));
        // The order matters: once the user ids are given up, the process may no longer change its
        // groups. Real, effective and saved ids are all set, so the program cannot switch back.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(group, group, group) != 0 ||
            ::setresuid(user, user, user) != 0) {
            ::_exit(126);
        }
    }
    // Done after the dup2 calls, which would otherwise open descriptors 0 to 2 again.
    for (const int fd : start.closed) ::close(fd);
    if (gate.read >= 0) {
        ::close(gate.write);
        char byte = 0;
        // No byte is ever written to the gate: the read returns 0 once the last write end is
        // closed. An interrupted read is repeated, or the child would leave early.
        while (::read(gate.read, &byte, 1) < 0 && errno == EINTR) {
        }
    }
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
}

// What the ended child read, from its counters, which stay until it is reaped.
std::optional<std::uint64_t> BytesReadBy(pid_t pid) {
    siginfo_t info{};
    // WNOWAIT waits for the end but leaves the child unreaped, so its /proc entry is still there
    // to read.
    while (::waitid(P_PID, pid, &info, WEXITED | WNOWAIT) < 0) {
        if (errno != EINTR) return std::nullopt;
    }
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string name;
    std::uint64_t count = 0;
    // Each line is a name with its colon and a number: "rchar: 4096" gives the name "rchar:" and
    // the count 4096.
    while (io >> name >> count) {
        if (name == "rchar:") return count;
    }
    return std::nullopt;
}

// Reaps the child, so the pid must not be used afterwards. An exit with 3 gives 3; an end by a
// signal gives -1.
int StatusOf(pid_t pid, long* peakKiB = nullptr) {
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (peakKiB != nullptr) *peakKiB = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A run under way: its pid and the read ends of its output pipes.
struct Underway {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
};

Underway StartRun(const std::string& program, const std::vector<std::string>& args,
                  const ToolStart& start, Gate gate) {
    int out[2];
    int err[2];
    // Close-on-exec keeps these descriptors out of the programs; the copies dup2 makes for 1 and 2
    // do not carry the flag. The caller's write ends are closed after the start, as Finish would
    // otherwise never see the end of the output.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) std::abort();
    const pid_t pid = Start(program, args, out[1], err[1], start, gate);
    ::close(out[1]);
    ::close(err[1]);
    return {pid, out[0], err[0]};
}

// Reads every run's output to its end, then waits for each.
std::vector<ToolRun> Finish(const std::vector<Underway>& underway) {
    // Sized once and never grown, because sinks keeps pointers to the strings inside.
    std::vector<ToolRun> runs(underway.size());
    std::vector<pollfd> fds;
    std::vector<std::string*> sinks;
    for (std::size_t i = 0; i < underway.size(); ++i) {
        fds.push_back({underway[i].out, POLLIN, 0});
        sinks.push_back(&runs[i].out);
        fds.push_back({underway[i].err, POLLIN, 0});
        sinks.push_back(&runs[i].err);
    }
    std::size_t open = fds.size();
    // All pipes are drained side by side: reading one to its end first could leave a program
    // blocked on another full pipe, and neither side would go on.
    while (open > 0) {
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // Any event counts, not just POLLIN: a closed pipe with nothing left may report only
            // POLLHUP, and the read must still happen to see its end.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                // poll skips negative descriptors, so the entry can stay and fds and sinks keep
                // matching indexes.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (std::size_t i = 0; i < underway.size(); ++i) {
        // Must precede StatusOf, which reaps the child and takes its counters away.
        runs[i].bytesRead = BytesReadBy(underway[i].pid);
        runs[i].status = StatusOf(underway[i].pid, &runs[i].peakKiB);
    }
    return runs;
}

}  // namespace

ToolRun RunTool(const std::string& program, const std::vector<std::string>& args,
                const ToolStart& start) {
    return Finish({StartRun(program, args, start, Gate{})}).front();
}

ToolRun RunTool(const std::string& program, const std::vector<std::string>& args,
                std::optional<long> fileSizeLimit) {
    ToolStart start;
    start.fileSizeLimit = fileSizeLimit;
    return RunTool(program, args, start);
}

std::vector<ToolRun> RunToolsTogether(const std::string& program,
                                      const std::vector<std::vector<std::string>>& runs) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) std::abort();
    const Gate gate{ends[0], ends[1]};
    std::vector<Underway> underway;
    for (const std::vector<std::string>& args : runs) {
        underway.push_back(StartRun(program, args, ToolStart{}, gate));
    }
    // Each child closes its copy of the write end before it waits: once the last one is started
    // and this copy is closed too, every read at the gate sees the end of the pipe.
    ::close(gate.write);
    ::close(gate.read);
    return Finish(underway);
}

RunningTool::RunningTool(const std::string& program, const std::vector<std::string>& args) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) std::abort();
    // The child shares the test's own standard error; only standard output goes through the pipe.
    m_pid = Start(program, args, out[1], 2, ToolStart{});
    ::close(out[1]);
    m_out = out[0];
}

RunningTool::~RunningTool() {
    // After a wait the pid is -1, and kill with -1 would signal every process the test may signal.
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        StatusOf(m_pid);
    }
    if (m_out >= 0) ::close(m_out);
}

// Bytes past a line feed stay in m_pending for the next call: after reading "ab\ncd" it returns
// "ab" and keeps "cd". A last piece without a line feed is never returned.
std::optional<std::string> RunningTool::ReadLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (const std::size_t lf = m_pending.find('\n'); lf != std::string::npos) {
            std::string line = m_pending.substr(0, lf);
            m_pending.erase(0, lf + 1);
            return line;
        }
        // Measured against one fixed deadline, so output arriving in pieces does not extend the
        // wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fd{m_out, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
            return std::nullopt;
        }
        char buffer[4096];
        const ssize_t n = ::read(m_out, buffer, sizeof buffer);
        if (n <= 0) return std::nullopt;
        m_pending.append(buffer, static_cast<std::size_t>(n));
    }
}

void RunningTool::Signal(int signal) { ::kill(m_pid, signal); }

void RunningTool::CloseOutput() {
    ::close(m_out);
    // Keeps the destructor from closing the same number again, which might by then belong to
    // another file.
    m_out = -1;
}

void RunningTool::ShrinkOutput() { ::fcntl(m_out, F_SETPIPE_SZ, 4096); }

// Gives the exit status, or -1 after a signal, as Wait does. On a timeout m_pid is kept, so the
// program can still be signalled or waited for again.
std::optional<int> RunningTool::WaitFor(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunningTool::WaitForSignal() {
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

int RunningTool::Wait() {
    const int status = StatusOf(m_pid);
    m_pid = -1;
    return status;
}
