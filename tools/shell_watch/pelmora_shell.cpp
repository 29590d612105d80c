// pelmora-shell: prints every record of the shell's event queue as it arrives, one line each,
// reading the queue that the host backend opens for the launcher.
#include <mqueue.h>
#include <poll.h>
#include <signal.h>
#include <time.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/common/json_lines_trace.h"
#include "platform/host/host_backend.h"
#include "platform/records.h"
#include "platform/seam.h"
#include "platform/text.h"
#include "shell/shell.h"

namespace {

constexpr char kHelp[] =
    "usage: pelmora-shell [--json] [--once]\n"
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
    "Without --once it runs until SIGINT (Ctrl-C) or SIGTERM, and then ends with status 0.\n"
    "exit status: 0, 1 when the queue cannot be opened or read, 2 for wrong arguments.\n";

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

std::string Hex(const unsigned char* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t i = 0; i < size; ++i) {
        hex.push_back(kDigits[bytes[i] >> 4]);
        hex.push_back(kDigits[bytes[i] & 0xF]);
    }
    return hex;
}

const char* CodeName(std::uint32_t code) {
    if (code == ASK_SHELL_APP_WINDOW) return "ASK_SHELL_APP_WINDOW";
    if (code == ASK_SHELL_APP_LEAVING) return "ASK_SHELL_APP_LEAVING";
    return nullptr;
}

// One message as it came from the queue, read by the record's layout as far as it reaches.
struct Received {
    std::string time;
    const unsigned char* bytes;
    std::size_t size;
    std::optional<std::uint32_t> code;
    std::optional<std::uint32_t> window;
    std::vector<std::size_t> reservedSet;  // offsets of the reserved bytes that are not zero
    const char* problem = nullptr;
};

Received Read(const unsigned char* bytes, std::size_t size) {
    Received r{Timestamp(), bytes, size, {}, {}, {}, nullptr};
    if (size >= offsetof(platform::AskShellRecord, windowHandle)) {
        std::uint32_t code = 0;
        std::memcpy(&code, bytes + offsetof(platform::AskShellRecord, code), sizeof code);
        r.code = code;
    }
    if (size >= offsetof(platform::AskShellRecord, reserved)) {
        std::uint32_t window = 0;
        std::memcpy(&window, bytes + offsetof(platform::AskShellRecord, windowHandle),
                    sizeof window);
        r.window = window;
    }
    if (size != sizeof(platform::AskShellRecord)) {
        r.problem = "wrong size";
        return r;
    }
    for (std::size_t i = offsetof(platform::AskShellRecord, reserved); i < size; ++i) {
        if (bytes[i] != 0) r.reservedSet.push_back(i);
    }
    if (!r.reservedSet.empty()) r.problem = "reserved bytes set";
    return r;
}

std::string AsText(const Received& r) {
    std::string line = r.time;
    if (r.problem != nullptr && std::strcmp(r.problem, "wrong size") == 0) {
        line += " wrong size: " + std::to_string(r.size) + " bytes, not " +
                std::to_string(sizeof(platform::AskShellRecord)) + ":";
    }
    if (r.code) {
        const char* name = CodeName(*r.code);
        line += name != nullptr ? std::string(" ") + name : " code=" + std::to_string(*r.code);
    }
    if (r.window) line += " window=" + std::to_string(*r.window);
    if (!r.reservedSet.empty()) {
        line += " reserved bytes set at";
        for (std::size_t i = 0; i < r.reservedSet.size(); ++i) {
            line += i == 0 ? " " : ", ";
            line += std::to_string(r.reservedSet[i]);
        }
        line += ":";
    }
    if (r.problem != nullptr) line += " bytes=" + Hex(r.bytes, r.size);
    return line;
}

// The line is built by appending: GCC 12 at -O3 takes a literal + a temporary string for an
// overlapping copy (-Wrestrict) where there is none.
std::string AsJson(const Received& r) {
    const auto number = [](const std::optional<std::uint32_t>& n) {
        return n ? std::to_string(*n) : std::string("null");
    };
    const auto quoted = [](const char* text) {
        if (text == nullptr) return std::string("null");
        std::string q(1, '"');
        q += text;
        q += '"';
        return q;
    };
    const char* name = r.code ? CodeName(*r.code) : nullptr;
    std::string line = "{\"time\":\"" + r.time + "\",\"size\":" + std::to_string(r.size) +
                       ",\"code\":" + number(r.code) + ",\"name\":" + quoted(name) +
                       ",\"window\":" + number(r.window) + ",\"problem\":" + quoted(r.problem);
    if (!r.reservedSet.empty()) {
        line += ",\"reservedSet\":[";
        for (std::size_t i = 0; i < r.reservedSet.size(); ++i) {
            if (i != 0) line += ',';
            line += std::to_string(r.reservedSet[i]);
        }
        line += "]";
    }
    if (r.problem != nullptr) line += ",\"bytes\":\"" + Hex(r.bytes, r.size) + "\"";
    return line + "}";
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "pelmora-shell: %s\n", message.c_str());
    return 1;
}

// Prints every record until the queue is empty (--once) or a stop signal has come.
int Watch(int queue, bool json, bool once, const sigset_t& waitMask) {
    mq_attr attr{};
    if (::mq_getattr(queue, &attr) != 0) return Fail(std::string("cannot read the queue: ") + std::strerror(errno));
    // Never blocks in the receive: the wait is ppoll's, which a stop signal interrupts.
    mq_attr nonBlocking = attr;
    nonBlocking.mq_flags = O_NONBLOCK;
    ::mq_setattr(queue, &nonBlocking, nullptr);
    std::vector<unsigned char> buffer(static_cast<std::size_t>(attr.mq_msgsize));
    while (g_stop == 0) {
        const ssize_t n = ::mq_receive(queue, reinterpret_cast<char*>(buffer.data()), buffer.size(),
                                       nullptr);
        if (n >= 0) {
            const Received r = Read(buffer.data(), static_cast<std::size_t>(n));
            const std::string line = (json ? AsJson(r) : AsText(r)) + "\n";
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fflush(stdout);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return Fail(std::string("cannot read the queue: ") + std::strerror(errno));
        if (once) break;
        pollfd ready{queue, POLLIN, 0};
        if (::ppoll(&ready, 1, nullptr, &waitMask) < 0 && errno != EINTR) {
            return Fail(std::string("cannot wait for the queue: ") + std::strerror(errno));
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool json = false;
    bool once = false;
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
        } else {
            std::fprintf(stderr, "pelmora-shell: unknown argument '%s' (pelmora-shell --help tells more)\n",
                         argument.c_str());
            return 2;
        }
    }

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

    platform::HostBackend& host = platform::TheHostBackend();
    const platform::InForce inForce(host, platform::OpenProgramTrace());
    // The launcher's own options, as a reader.
    const platform::MsgQueueOptions options = AskShellQueueOptions(1);
    const platform::Handle queue = platform::QueueOpen(ASK_SHELL_QUEUE_NAME, &options);
    int status = 0;
    if (queue == 0) {
        status = Fail("cannot open the shell queue \"" +
                      platform::Utf16ToUtf8(ASK_SHELL_QUEUE_NAME) + "\"");
    } else {
        status = Watch(host.Shell().queues.at(queue), json, once, waitMask);
    }
    return status;
}
