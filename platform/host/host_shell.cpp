// The shell's message queues on the host: POSIX message queues, one descriptor per handle.
//
// A device queue named N is the POSIX queue "/N". The device's queue depth is a request: a
// Linux kernel caps it at fs.mqueue.msg_max (10 by default) for a process without
// CAP_SYS_RESOURCE, so where the request is refused the queue is made as deep as the kernel
// allows. Writing needs no reader, so every host queue behaves as MSGQUEUE_ALLOW_BROKEN asks.
#include <fcntl.h>
#include <mqueue.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <type_traits>

#include "platform/host/host_backend.h"
#include "platform/host/proc_files.h"
#include "platform/text.h"

namespace platform {

static_assert(std::is_same_v<mqd_t, int>, "HostShell keeps descriptors as int");

namespace {

// The kernel's cap on a queue's depth for an unprivileged creator; 0 when it cannot be read.
long KernelMessageLimit() {
    char text[32];
    return ReadSmallFile("/proc/sys/fs/mqueue/msg_max", text, sizeof text) > 0 ? std::strtol(text, nullptr, 10) : 0;
}

// Opens the queue, creating it with the largest depth up to `depth` that the kernel accepts.
// The attributes only matter when the queue is created; an existing queue keeps its own.
mqd_t OpenDeepestAllowed(const std::string& name, int flags, long depth, long messageSize) {
    for (;;) {
        mq_attr attr{};
        attr.mq_maxmsg = depth;
        attr.mq_msgsize = messageSize;
        const mqd_t q = ::mq_open(name.c_str(), flags | O_CREAT, 0600, &attr);
        if (q != static_cast<mqd_t>(-1) || errno != EINVAL || depth <= 1) return q;
        // Refused: go to the kernel's cap at once when it can be read, else one step down.
        const long limit = KernelMessageLimit();
        depth = limit > 0 && limit < depth ? limit : depth - 1;
    }
}

void SetBlocking(mqd_t q, bool blocking) {
    mq_attr attr{};
    attr.mq_flags = blocking ? 0 : O_NONBLOCK;
    ::mq_setattr(q, &attr, nullptr);
}

timespec DeadlineAfter(std::uint32_t milliseconds) {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    t.tv_sec += static_cast<time_t>(milliseconds / 1000);
    t.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (t.tv_nsec >= 1000000000L) {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}

}  // namespace

std::string HostQueuePath(std::u16string_view name) {
    // Appended rather than "/" + ...: GCC 12 at -O3 takes that concatenation for an overlapping
    // copy (-Wrestrict) where there is none.
    std::string path(1, '/');
    path += Utf16ToUtf8(name);
    return path;
}

HostShell::~HostShell() {
    for (const auto& [handle, q] : queues) ::mq_close(q);
}

Handle HostBackend::QueueOpen(const char16_t* name, const MsgQueueOptions& options) {
    if (options.dwSize != sizeof(MsgQueueOptions) || options.cbMaxMessage == 0) return 0;
    // Non-blocking, so that a write with time-out 0 never waits; close-on-exec, so that the
    // viewer never inherits the descriptor.
    const int flags = (options.bReadAccess != 0 ? O_RDONLY : O_WRONLY) | O_NONBLOCK | O_CLOEXEC;
    const mqd_t q = OpenDeepestAllowed(HostQueuePath(name), flags,
                                       static_cast<long>(options.dwMaxMessages),
                                       static_cast<long>(options.cbMaxMessage));
    if (q == static_cast<mqd_t>(-1)) return 0;
    // A queue made by someone else with smaller messages could never take a whole record.
    mq_attr attr{};
    if (::mq_getattr(q, &attr) != 0 || attr.mq_msgsize < static_cast<long>(options.cbMaxMessage)) {
        ::mq_close(q);
        return 0;
    }
    const Handle h = NewHandle();
    m_shell.queues[h] = q;
    return h;
}

// The flags are not looked at: every message goes as an ordinary one, at priority 0.
int HostBackend::QueueWrite(Handle queue, const void* data, std::uint32_t size,
                            std::uint32_t timeout, std::uint32_t) {
    const auto it = m_shell.queues.find(queue);
    if (it == m_shell.queues.end()) return 0;
    const mqd_t q = it->second;
    const char* bytes = static_cast<const char*>(data);
    // The descriptor is non-blocking: a full queue fails at once and the message is lost.
    if (timeout == 0) return ::mq_send(q, bytes, size, 0) == 0 ? 1 : 0;

    // A write that may wait makes the descriptor blocking for its own duration only.
    SetBlocking(q, true);
    int r = 0;
    if (timeout == INFINITE) {
        do r = ::mq_send(q, bytes, size, 0);
        while (r != 0 && errno == EINTR);
    } else {
        const timespec deadline = DeadlineAfter(timeout);
        do r = ::mq_timedsend(q, bytes, size, 0, &deadline);
        while (r != 0 && errno == EINTR);
    }
    SetBlocking(q, false);
    return r == 0 ? 1 : 0;
}

}  // namespace platform
