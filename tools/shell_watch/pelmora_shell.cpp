// pelmora-shell: prints every record of the shell's event queue as it arrives, one line each,
// reading the queue that the host backend opens for the launcher.
#include <mqueue.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/common/json_lines_trace.h"
#include "platform/host/host_backend.h"
#include "platform/host/put_back_file.h"
#include "platform/host/real_desktop.h"
#include "platform/host/standard_streams.h"
#include "platform/records.h"
#include "platform/seam.h"
#include "platform/text.h"
#include "shell/shell.h"
#include "tools/shell_watch/launcher_watch.h"
#include "tools/shell_watch/shell_record.h"

namespace {

constexpr char kHelp[] =
    "usage: pelmora-shell [--json] [--once]\n"
    "       pelmora-shell --put-back [--json]\n"
    "       pelmora-shell --version\n"
    "\n"
    "Reads the shell's event queue \"QueueNameOffAppsAskShellEvent\" as the launcher's host\n"
    "backend opens it (created when absent) and prints one line per record as it arrives: the\n"
    "time (UTC), the code by name (ASK_SHELL_APP_WINDOW, ASK_SHELL_APP_LEAVING, or code=N) and\n"
    "the window handle. A record of the wrong size or with reserved bytes set is shown as such,\n"
    "with all its bytes in hexadecimal. Reading takes the records out of the queue.\n"
    "\n"
    "  --json   one JSON object per line instead\n"
    "  --once   print what is queued now and end\n"
    "\n"
    "A launcher that announced its window and then ended without its leaving record (killed,\n"
    "crashed) is said as a line of its own: LAUNCHER_GONE with its window and process id (with\n"
    "--json an object with \"event\":\"launcherGone\"). When several ended together and the\n"
    "records do not tell which of them wrote the leaving records that came, the line says\n"
    "\"uncertain\" and names them all. The launcher must run in the same process id namespace\n"
    "as pelmora-shell for that. When that launcher ran with\n"
    "PELMORA_DISPLAY=real or PELMORA_TASKBAR=real and did not put back the screen it turned\n"
    "and the panel it hid, they are put back as it found them, and a line says so: PUT_BACK\n"
    "(or PUT_BACK_FAILED) with its process id (\"event\":\"putBack\" or \"putBackFailed\").\n"
    "\n"
    "  --put-back   put back what every launcher that no longer runs left turned or hidden,\n"
    "               one such line each, and end (status 1 when one could not be put back)\n"
    "\n"
    "Without --once it runs until SIGINT (Ctrl-C) or SIGTERM, and then ends with status 0, also\n"
    "while its output waits for a reader. It ends as well, with status 0, when the program\n"
    "reading its output has gone. A record whose line it could not print is put back in the\n"
    "queue, first; behind a pipe, a line counts as printed once the reader has read it.\n"
    "exit status: 0, 1 when the queue cannot be opened (the reason is said: a permission\n"
    "refused, a limit of queues reached, a queue whose messages are too small for a record)\n"
    "or read, or when the output cannot be written (the reason is said, and the record is kept\n"
    "in the queue), 2 for wrong arguments.\n";

volatile std::sig_atomic_t g_stop = 0;

void Stop(int) { g_stop = 1; }

std::string Timestamp() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm utc{};
    ::gmtime_r(&now.tv_sec, &utc);
    char text[40];
    const std::size_t n = ::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + n, sizeof text - n, ".%03ldZ", now.tv_nsec / 1000000L);
    return text;
}

// A launcher of this machine: its window handle carries its process id. The start time read
// when it announced itself tells it from a later process that took the same id. A descriptor of
// the process (pidfd) wakes the watch the moment it ends, so that its end is weighed before a
// leaving that another launcher writes just after it: where the system has none, the watch
// finds the end at its next look.
class HostLaunchers {
public:
    // Notes the start of the process that announced the window, taking the place of an earlier
    // process that had the same id.
    void Announced(std::uint32_t window) {
        const auto pid = platform::ProcessOfHostWindow(window);
        if (pid == 0) return;
        m_started[pid] = platform::ProcessStart(pid);
        CloseEnd(pid);
        const long end = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0u);
        if (end >= 0) m_ends[pid] = static_cast<int>(end);
    }
    bool StillRuns(std::uint32_t window) {
        const auto pid = platform::ProcessOfHostWindow(window);
        // Not a window of a launcher of this machine: it cannot be told, and is never said gone.
        if (pid == 0) return true;
        bool runs = false;
        if (const auto end = m_ends.find(pid); end != m_ends.end()) {
            // The descriptor is the very process, readable once it has ended (reaped or not).
            pollfd ended{end->second, POLLIN, 0};
            runs = ::poll(&ended, 1, 0) == 0;
        } else if (const auto it = m_started.find(pid); it != m_started.end() && it->second != 0) {
            runs = platform::ProcessStart(pid) == it->second;
        } else {
            runs = ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
        }
        if (!runs) CloseEnd(pid);  // found ended: its descriptor would wake the wait for ever
        return runs;
    }
    void Forget(std::uint32_t window) {
        const auto pid = platform::ProcessOfHostWindow(window);
        m_started.erase(pid);
        CloseEnd(pid);
    }
    // The descriptors that become readable when a launcher not yet found ended ends.
    std::vector<int> Ends() const {
        std::vector<int> ends;
        for (const auto& [pid, fd] : m_ends) ends.push_back(fd);
        return ends;
    }

private:
    void CloseEnd(std::uint32_t pid) {
        if (const auto it = m_ends.find(pid); it != m_ends.end()) {
            ::close(it->second);
            m_ends.erase(it);
        }
    }

    std::map<std::uint32_t, unsigned long long> m_started;  // 0: its start was not found
    std::map<std::uint32_t, int> m_ends;  // pid -> its pidfd
};

// Why the queue cannot be opened, in errno's words and what they mean here. `openError` is errno
// right after the host backend's failed open. A look of its own at the queue, which never
// creates it, tells what the backend does not keep: a queue made by another program with
// messages too small for a record, which the backend refuses although the system opened it.
std::string WhyNoQueue(int openError) {
    const std::string name = platform::HostQueuePath(ASK_SHELL_QUEUE_NAME);
    const mqd_t q = ::mq_open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int error = errno;
    if (q != static_cast<mqd_t>(-1)) {
        mq_attr attr{};
        const bool read = ::mq_getattr(q, &attr) == 0;
        ::mq_close(q);
        if (read && attr.mq_msgsize < static_cast<long>(sizeof(platform::AskShellRecord))) {
            return "its messages hold at most " + std::to_string(attr.mq_msgsize) +
                   " bytes, fewer than the " + std::to_string(sizeof(platform::AskShellRecord)) +
                   " of a record: another program made it so, and it must be removed to be made "
                   "again (rm /dev/mqueue" + name + " where the queue file system is mounted "
                   "there)";
        }
        error = openError;
    } else if (error == ENOENT) {
        error = openError;  // there is none: making it failed
    }
    if (error == 0) return "the host backend refused it";
    const std::string words = std::strerror(error);
    switch (error) {
        case EACCES:
            return words + ": it belongs to another user, or its permissions do not let this "
                           "user read and write it";
        case EMFILE:
            return words + ": the descriptors this process may open, or the bytes its user may "
                           "hold in message queues (RLIMIT_MSGQUEUE, ulimit -q), are used up";
        case ENOSPC:
            return words + ": the system's limit of message queues is reached "
                           "(fs.mqueue.queues_max)";
        case EINVAL:
            return words + ": the system refuses a queue of " +
                   std::to_string(sizeof(platform::AskShellRecord)) +
                   "-byte messages (fs.mqueue.msgsize_max)";
        case ENOSYS: return words + ": this system has no POSIX message queues";
        default: return words;
    }
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "pelmora-shell: %s\n", message.c_str());
    return 1;
}

// The output's reader has gone: the output reports an error or a hang-up, even unasked.
bool OutputGone(short revents) { return (revents & (POLLERR | POLLHUP | POLLNVAL)) != 0; }

enum class Written { Whole, Stopped, ReaderGone, Failed };

// Writes the line to standard output, waiting for room only inside ppoll, where a stop signal
// can end the wait: a write of a pipe's atomic size never blocks once ppoll has found room.
// After Failed, errno is the write's.
Written WriteLine(const std::string& line, const sigset_t& waitMask) {
    std::string_view rest = line;
    while (!rest.empty()) {
        if (g_stop != 0) return Written::Stopped;
        pollfd out{STDOUT_FILENO, POLLOUT, 0};
        if (::ppoll(&out, 1, nullptr, &waitMask) < 0) {
            if (errno == EINTR) continue;
            return Written::Failed;
        }
        if ((out.revents & POLLOUT) == 0 && OutputGone(out.revents)) return Written::ReaderGone;
        const std::size_t chunk = std::min<std::size_t>(rest.size(), PIPE_BUF);
        const ssize_t n = ::write(STDOUT_FILENO, rest.data(), chunk);
        if (n > 0) {
            rest.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EPIPE) {
            return Written::ReaderGone;
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
            return Written::Failed;
        }
    }
    return Written::Whole;
}

// The bytes written into the output pipe that its reader has not read yet.
int UnreadInPipe() {
    int unread = 0;
    return ::ioctl(STDOUT_FILENO, FIONREAD, &unread) == 0 ? unread : 0;
}

// Behind a pipe a written line is not yet a printed one: a reader such as head may leave without
// reading it. Waits until the reader has read every byte (Whole) or has left with some unread
// (ReaderGone). A stop signal ends the wait too: the line stays with the reader, which is still
// there (Whole). No event says that a pipe has been read empty, so the wait looks again after a
// millisecond, then after twice as long each time, up to a tenth of a second.
Written AwaitReader(const sigset_t& waitMask) {
    long pauseNs = 1'000'000;
    for (;;) {
        if (UnreadInPipe() == 0 || g_stop != 0) return Written::Whole;
        pollfd out{STDOUT_FILENO, 0, 0};
        const timespec look{0, pauseNs};
        if (::ppoll(&out, 1, &look, &waitMask) > 0 && OutputGone(out.revents)) {
            return UnreadInPipe() == 0 ? Written::Whole : Written::ReaderGone;
        }
        pauseNs = std::min(2 * pauseNs, 100'000'000L);
    }
}

// Puts a record taken from the queue back where it came from, ahead of the records that waited
// behind it; errno's value when that fails, else 0.
int PutBack(int queue, const std::vector<unsigned char>& buffer, std::size_t size,
            unsigned priority) {
    static const unsigned highest = static_cast<unsigned>(::sysconf(_SC_MQ_PRIO_MAX) - 1);
    const unsigned ahead = std::min(priority + 1, highest);
    return ::mq_send(queue, reinterpret_cast<const char*>(buffer.data()), size, ahead) == 0 ? 0
                                                                                            : errno;
}

bool QueueEmpty(int queue) {
    mq_attr now{};
    return ::mq_getattr(queue, &now) == 0 && now.mq_curmsgs == 0;
}

// The verdicts on launchers found ended, as lines: a launcher that left is not said.
std::string VerdictLines(const std::vector<LauncherWatch::Verdict>& verdicts, bool json) {
    std::string lines;
    for (const LauncherWatch::Verdict& v : verdicts) {
        const std::uint32_t process = platform::ProcessOfHostWindow(v.window);
        if (const auto line = VerdictLine(Timestamp(), v, process, json)) lines += *line + "\n";
    }
    return lines;
}

// Prints every record until the queue is empty (--once), a stop signal has come or the output's
// reader has gone. A record whose line is not printed whole is put back.
int Watch(int queue, bool json, bool once, const sigset_t& waitMask) {
    mq_attr attr{};
    if (::mq_getattr(queue, &attr) != 0) {
        return Fail(std::string("cannot read the queue: ") + std::strerror(errno));
    }
    struct stat output {};
    const bool pipe = ::fstat(STDOUT_FILENO, &output) == 0 && S_ISFIFO(output.st_mode);
    std::vector<unsigned char> buffer(static_cast<std::size_t>(attr.mq_msgsize));
    HostLaunchers launchers;
    LauncherWatch watch([&](std::uint32_t window) { return launchers.StillRuns(window); });
    while (g_stop == 0) {
        // A record is taken only while its line has a reader.
        pollfd out{STDOUT_FILENO, 0, 0};
        if (::poll(&out, 1, 0) > 0 && OutputGone(out.revents)) return 0;
        unsigned priority = 0;
        const ssize_t n = ::mq_receive(queue, reinterpret_cast<char*>(buffer.data()), buffer.size(),
                                       &priority);
        if (n >= 0) {
            const shellwatch::Received r =
                shellwatch::Read(Timestamp(), buffer.data(), static_cast<std::size_t>(n));
            const std::string line = shellwatch::RecordLine(r, json);
            Written written = WriteLine(line + "\n", waitMask);
            const int writeError = errno;
            if (written == Written::Whole && pipe) written = AwaitReader(waitMask);
            if (written == Written::Whole) {
                NoteShown(r, launchers, watch);
                continue;
            }
            std::string why;
            if (written == Written::Failed) why = std::string("cannot write: ") + std::strerror(writeError);
            if (const int error = PutBack(queue, buffer, static_cast<std::size_t>(n), priority)) {
                if (!why.empty()) why += "; ";
                return Fail(why + "the record could not be put back in the queue (" +
                            std::strerror(error) + ") and is lost: " + line);
            }
            return why.empty() ? 0 : Fail(why + " (the record is kept in the queue)");
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN) {
            return Fail(std::string("cannot read the queue: ") + std::strerror(errno));
        }
        // Every record written so far is read. A launcher found ended wrote any leaving before
        // it ended: once the queue is still empty after it is seen ended, it is weighed.
        if (watch.AnyEnded() && QueueEmpty(queue)) {
            const std::vector<LauncherWatch::Verdict> verdicts = watch.Gone();
            for (const LauncherWatch::Verdict& v : verdicts) launchers.Forget(v.window);
            const std::string lines = VerdictLines(verdicts, json);
            if (!lines.empty() && WriteLine(lines, waitMask) != Written::Whole) return 0;
            // A launcher that may have gone without leaving may have left its screen turned.
            for (const LauncherWatch::Verdict& v : verdicts) {
                if (v.kind == LauncherWatch::Verdict::Left) continue;
                const long process = platform::ProcessOfHostWindow(v.window);
                for (const platform::VanishedLauncher& gone : platform::PutBackVanished(process)) {
                    const std::string line =
                        shellwatch::PutBackLine(Timestamp(), gone.process, gone.putBack, json);
                    if (WriteLine(line + "\n", waitMask) != Written::Whole) return 0;
                }
            }
        }
        if (once) break;
        // Wakes for a record, for the output's reader leaving, for a stop signal and for a
        // launcher's end; while launchers are watched, also to look whether one has gone.
        std::vector<pollfd> ready = {{queue, POLLIN, 0}, {STDOUT_FILENO, 0, 0}};
        for (const int end : launchers.Ends()) ready.push_back({end, POLLIN, 0});
        const timespec look{0, 250'000'000};
        if (::ppoll(ready.data(), ready.size(), watch.Watching() ? &look : nullptr, &waitMask) < 0 &&
            errno != EINTR) {
            return Fail(std::string("cannot wait for the queue: ") + std::strerror(errno));
        }
        if (OutputGone(ready[1].revents)) return 0;
    }
    return 0;
}

}  // namespace

// What every vanished launcher left of the real desktop, put back: 0, or 1 when one could not be.
int PutBackAll(bool json) {
    int status = 0;
    for (const platform::VanishedLauncher& gone : platform::PutBackVanished(0)) {
        std::printf("%s\n", shellwatch::PutBackLine(Timestamp(), gone.process, gone.putBack, json).c_str());
        if (!gone.putBack) status = 1;
    }
    return status;
}

int main(int argc, char** argv) {
    // A closed output could print nothing, so no record may be taken: told before the closed
    // descriptors are pointed at /dev/null, where every line would be lost.
    const bool outputClosed = ::fcntl(STDOUT_FILENO, F_GETFD) < 0 && errno == EBADF;
    platform::OpenStandardStreams();
    bool json = false;
    bool once = false;
    bool putBack = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (argument == "--version") {
            std::fputs("pelmora-shell " PELMORA_VERSION "\n", stdout);
            return 0;
        }
        if (argument == "--json") {
            json = true;
        } else if (argument == "--once") {
            once = true;
        } else if (argument == "--put-back") {
            putBack = true;
        } else {
            std::fprintf(stderr, "pelmora-shell: unknown argument '%s' (pelmora-shell --help tells more)\n",
                         argument.c_str());
            return 2;
        }
    }

    if (putBack) return PutBackAll(json);

    // The stop signals stay blocked except inside the wait, so none slips in between the last
    // look at the queue and the wait.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigset_t waitMask;
    ::sigprocmask(SIG_BLOCK, &stops, &waitMask);
    sigdelset(&waitMask, SIGINT);
    sigdelset(&waitMask, SIGTERM);
    struct sigaction action {};
    action.sa_handler = Stop;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // A reader that leaves shows as an error of the write, not as the program's end.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);

    if (outputClosed) {
        return Fail(std::string("cannot write: ") + std::strerror(EBADF) +
                    ": standard output is closed, and no record is taken");
    }

    platform::HostBackend& host = platform::TheHostBackend();
    const platform::InForce inForce(host, platform::OpenProgramTrace("pelmora-shell"));
    // The launcher's own options, as a reader: the queue is made as the launcher makes it.
    const platform::MsgQueueOptions options = AskShellQueueOptions(1);
    errno = 0;
    const platform::Handle queue = platform::QueueOpen(ASK_SHELL_QUEUE_NAME, &options);
    int openError = errno;
    // The watch's own descriptor reads and writes: a record whose line cannot be printed is put
    // back. Never blocking in the receive: the wait is ppoll's, which a stop signal interrupts.
    int watched = -1;
    if (queue != 0) {
        watched = ::mq_open(platform::HostQueuePath(ASK_SHELL_QUEUE_NAME).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        openError = errno;
    }
    if (watched < 0) {
        return Fail("cannot open the shell queue \"" + platform::Utf16ToUtf8(ASK_SHELL_QUEUE_NAME) +
                    "\": " + WhyNoQueue(openError));
    }
    // Someone at a terminal learns once what the silence is; a pipe or a file gets records.
    if (!once && ::isatty(STDERR_FILENO) == 1) {
        std::fprintf(stderr,
                     "pelmora-shell: watching the shell queue \"/%s\" for the launchers' "
                     "records (Ctrl-C ends)\n",
                     platform::Utf16ToUtf8(ASK_SHELL_QUEUE_NAME).c_str());
    }
    const int status = Watch(watched, json, once, waitMask);
    ::mq_close(watched);
    return status;
}
