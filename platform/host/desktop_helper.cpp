// The launcher's side of its real desktop's helper; see desktop_helper.h.
#include "platform/host/desktop_helper.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/common/program_io.h"
#include "platform/host/host_paths.h"
#include "platform/host/socket_io.h"

namespace platform {

std::string OneLine(std::string_view text) {
    std::string line;
    for (const char c : text) {
        if (c == '\\') {
            line += "\\\\";
        } else if (c == '\n') {
            line += "\\n";
        } else {
            line += c;
        }
    }
    return line;
}

std::string FromOneLine(std::string_view line) {
    std::string text;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            ++i;
            text += line[i] == 'n' ? '\n' : line[i];
        } else {
            text += line[i];
        }
    }
    return text;
}

Read ReadByte(int fd, char* byte, int patienceMs) {
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, patienceMs);
        if (polled < 0 && errno == EINTR) continue;
        if (polled == 0) return Read::Late;
        if (polled < 0) return Read::End;
        const ssize_t n = ::read(fd, byte, 1);
        if (n < 0 && errno == EINTR) continue;
        return n == 1 ? Read::Done : Read::End;
    }
}

Read ReadLine(int fd, std::string* line, int patienceMs) {
    line->clear();
    for (;;) {
        char c;
        if (const Read read = ReadByte(fd, &c, patienceMs); read != Read::Done) return read;
        if (c == '\n') return Read::Done;
        *line += c;
    }
}

bool WriteLine(int fd, std::string_view line) {
    const std::string text = std::string(line) + "\n";
    return SendAll(fd, text.data(), text.size());
}

namespace {

constexpr char kHelperName[] = "pelmora-desktop";

// What is said of a helper that let its patience pass.
std::string NoAnswerInTime() {
    return " did not answer within " + std::to_string(kDesktopHelperPatienceMs / 1000) + " seconds";
}

// The real desktop served by the helper on the launcher's end of their socket.
class DesktopHelper : public RealDesktop {
public:
    DesktopHelper(int fd, std::string output) : m_fd(fd), m_output(std::move(output)) {}
    ~DesktopHelper() override {
        if (m_fd >= 0) ::close(m_fd);
    }
    DesktopHelper(const DesktopHelper&) = delete;
    DesktopHelper& operator=(const DesktopHelper&) = delete;

    const std::string& Output() const override { return m_output; }
    unsigned Turns() override {
        const std::string answer = Ask("turns");
        char* end = nullptr;
        const unsigned long turns = std::strtoul(answer.c_str(), &end, 10);
        return end != answer.c_str() && *end == '\0' ? static_cast<unsigned>(turns) : 0;
    }
    bool Turn(unsigned turn) override { return Ask("turn " + std::to_string(turn)) == "1"; }
    bool HidePanel() override { return Ask("hide") == "1"; }
    bool ShowPanel() override { return Ask("show") == "1"; }
    std::string Recipe(bool display, bool panel) const override {
        return FromOneLine(Ask(std::string("recipe ") + Bit(display) + " " + Bit(panel)));
    }
    // No allocation: a crash's handler calls it, perhaps between a request and its answer,
    // which is then read first.
    bool PutBackNow(bool display, bool panel) override {
        char request[] = "back 0 0\n";
        request[5] = Bit(display);
        request[7] = Bit(panel);
        int lines = m_unanswered + 1;
        m_unanswered = 1;
        if (!SendAll(m_fd, request, sizeof request - 1)) return false;
        char answer[2] = {};
        std::size_t size = 0;
        while (lines > 0) {
            char c;
            if (ReadByte(m_fd, &c, kDesktopHelperPatienceMs) != Read::Done) return false;
            if (c == '\n') {
                if (--lines > 0) size = 0;
            } else if (size < sizeof answer) {
                answer[size++] = c;
            } else {
                size = sizeof answer + 1;  // longer than any answer to this request
            }
        }
        m_unanswered = 0;
        return size == 1 && answer[0] == '1';
    }

private:
    static char Bit(bool on) { return on ? '1' : '0'; }

    // The helper's answer, empty when it gave none: it has ended, or it has not answered in
    // time, and is then left with the desktop (its end of the socket ends, and it puts back what
    // it changed once it can).
    std::string Ask(const std::string& request) const {
        if (m_fd < 0) return "";
        m_unanswered = 1;
        std::string answer;
        if (!WriteLine(m_fd, request)) return "";
        if (const Read read = ReadLine(m_fd, &answer, kDesktopHelperPatienceMs); read != Read::Done) {
            if (read == Read::Late) {
                SayToUser("pelmora: the real desktop's helper" + NoAnswerInTime() + ": the desktop is left as it is");
                ::close(m_fd);
                m_fd = -1;
            }
            return "";
        }
        m_unanswered = 0;
        return answer;
    }

    mutable int m_fd;
    std::string m_output;
    // Whether a request waits for its answer.
    mutable volatile sig_atomic_t m_unanswered = 0;
};

#ifdef PELMORA_REAL_DESKTOP
// The helper beside the launcher's executable (the build folder, an install's own folder),
// else the one the install put in its folder: empty when neither is there.
std::string FindHelper(std::u16string_view launcher, std::string* places) {
    const std::string executable = HostPathFromDevice(launcher);
    const std::string beside = executable.substr(0, executable.rfind('/') + 1) + kHelperName;
    const std::string installed = PELMORA_INSTALLED_DESKTOP_HELPER;
    for (const std::string& path : {beside, installed}) {
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    *places = beside == installed ? beside : beside + " and " + installed;
    return "";
}

// In the helper's process: its end of the socket as its descriptor 3, standard input and output
// /dev/null, no other descriptor, a session of its own, every signal as a shell leaves it.
[[noreturn]] void RunHelper(const std::string& path, int end) {
    ::setsid();
    if (end == kDesktopHelperDescriptor) {
        ::fcntl(end, F_SETFD, 0);
    } else {
        ::dup2(end, kDesktopHelperDescriptor);
    }
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
    }
    ::close_range(kDesktopHelperDescriptor + 1, ~0U, 0);
    for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    char name[] = "pelmora-desktop";
    char* argv[] = {name, nullptr};
    ::execv(path.c_str(), argv);
    const std::string failed = "exec " + std::to_string(errno) + "\n";
    SendAll(kDesktopHelperDescriptor, failed.data(), failed.size());
    ::_exit(127);
}
#endif

}  // namespace

std::unique_ptr<RealDesktop> StartDesktopHelper(std::u16string_view executable, std::string* why) {
#ifndef PELMORA_REAL_DESKTOP
    (void)executable;
    *why = "this launcher was built without the real desktop (libxcb-randr and nlohmann-json were not found)";
    return nullptr;
#else
    std::string places;
    const std::string helper = FindHelper(executable, &places);
    if (helper.empty()) {
        *why = std::string("the real desktop's helper ") + kHelperName + " is missing (looked for " + places + ")";
        return nullptr;
    }
    const std::string named = "the real desktop's helper " + helper;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        *why = named + " could not be started: " + std::strerror(errno);
        return nullptr;
    }
    // Started by a process that ends at once: the helper is then no child of the launcher,
    // whose wait for its whole tree (PELMORA_WAIT=tree) reaps every child until none is left.
    const pid_t middle = ::fork();
    if (middle == 0) {
        if (::fork() == 0) RunHelper(helper, ends[1]);
        ::_exit(0);
    }
    const int forkError = errno;
    ::close(ends[1]);
    if (middle < 0) {
        ::close(ends[0]);
        *why = named + " could not be started: " + std::strerror(forkError);
        return nullptr;
    }
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    std::string line;
    for (;;) {
        if (const Read read = ReadLine(ends[0], &line, kDesktopHelperPatienceMs); read != Read::Done) {
            *why = named + (read == Read::Late ? NoAnswerInTime() : " ended without answering");
            break;
        }
        if (line.starts_with("say ")) {
            SayToUser("pelmora: " + FromOneLine(std::string_view(line).substr(4)));
        } else if (line.starts_with("ready ")) {
            return std::make_unique<DesktopHelper>(ends[0], FromOneLine(std::string_view(line).substr(6)));
        } else if (line.starts_with("none ")) {
            *why = FromOneLine(std::string_view(line).substr(5));
            break;
        } else if (line.starts_with("exec ")) {
            *why = named + " could not be started: " + std::strerror(std::atoi(line.c_str() + 5));
            break;
        } else {
            *why = named + " answered what this launcher does not know: " + line;
            break;
        }
    }
    ::close(ends[0]);
    return nullptr;
#endif
}

}  // namespace platform
