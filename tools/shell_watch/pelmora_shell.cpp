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
#include "tools/shell_watch/shell_record.h"

namespace {

constexpr char kHelp[] =
    "usage: pelmora-shell [--json] [--once]\n"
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
            const shellwatch::Received r =
                shellwatch::Read(Timestamp(), buffer.data(), static_cast<std::size_t>(n));
            const std::string line = (json ? shellwatch::AsJson(r) : shellwatch::AsText(r)) + "\n";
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
