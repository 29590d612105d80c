// pelmora_queue_untouched: runs a command (the whole test suite, say) in an IPC namespace of its
// own whose shell queue holds one marker record, then says in one line whether the command left
// that queue exactly as it found it. To the command that queue is this machine's: CI runs its
// tests through this, so a test that writes, reads or removes the machine's queue fails CI.
//   pelmora_queue_untouched -- COMMAND [ARGUMENT...]
// Exit: the command's status when the queue is untouched, 1 when it is not (or the check cannot
// be made), 2 for wrong arguments.
#include <fcntl.h>
#include <mqueue.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/records.h"
#include "tests/support/ipc_namespace.h"

extern char** environ;

namespace {

constexpr char kQueue[] = "/QueueNameOffAppsAskShellEvent";
constexpr char kName[] = "pelmora_queue_untouched";

std::string Marker() {
    platform::AskShellRecord record{};
    record.code = 42;
    std::memcpy(record.reserved, "queue-untouched", 15);
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kName, message.c_str());
    return 1;
}

// The command's exit status, or 1 when it could not be run or did not exit.
int Run(char** command) {
    pid_t pid = 0;
    const int error = ::posix_spawnp(&pid, command[0], nullptr, nullptr, command, environ);
    if (error != 0) return Fail(std::string("cannot run ") + command[0] + ": " + std::strerror(error));
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return Fail(std::string("cannot wait: ") + std::strerror(errno));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || std::strcmp(argv[1], "--") != 0) {
        std::fprintf(stderr, "usage: %s -- COMMAND [ARGUMENT...]\n", kName);
        return 2;
    }
    if (!pelmora_test::EnterPrivateIpc()) {
        return Fail(std::string("this system refuses a private IPC namespace: ") + std::strerror(errno));
    }
    const std::string marker = Marker();
    mq_attr attr{};
    attr.mq_maxmsg = 10;
    attr.mq_msgsize = static_cast<long>(marker.size());
    const mqd_t made = ::mq_open(kQueue, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600, &attr);
    if (made == static_cast<mqd_t>(-1) || ::mq_send(made, marker.data(), marker.size(), 0) != 0) {
        return Fail(std::string("cannot make the marked queue: ") + std::strerror(errno));
    }
    ::mq_close(made);

    const int status = Run(argv + 2);

    const mqd_t q = ::mq_open(kQueue, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (q == static_cast<mqd_t>(-1)) return Fail("the command removed the shell queue");
    std::vector<std::string> left;
    std::vector<char> buffer(65536);
    for (;;) {
        const ssize_t n = ::mq_receive(q, buffer.data(), buffer.size(), nullptr);
        if (n < 0) break;
        left.emplace_back(buffer.data(), static_cast<std::size_t>(n));
    }
    ::mq_close(q);
    if (left != std::vector<std::string>{marker}) {
        std::string codes;
        for (const std::string& record : left) {
            std::uint32_t code = 0;
            if (record.size() >= sizeof code) std::memcpy(&code, record.data(), sizeof code);
            if (!codes.empty()) codes += ", ";
            codes += std::to_string(code);
        }
        return Fail("the command changed the shell queue: records now [" + codes +
                    "], where only the marker 42 was");
    }
    std::printf("%s: the shell queue is as the command found it\n", kName);
    return status;
}
