// Enters a private IPC namespace before the tests run: a new message-queue file system in which
// the shell's queue starts absent and the machine's own queue is never seen. The programs the
// tests start inherit it.
#include "tests/support/private_ipc.h"

#include <fcntl.h>
#include <mqueue.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace pelmora_test {
namespace {

void WriteFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    if (::write(fd, text.data(), text.size()) < 0) std::perror(path);
    ::close(fd);
}

// Root (CAP_SYS_ADMIN) takes a new IPC namespace directly. Anyone else first takes a user
// namespace of their own with their own ids mapped, so that what they make keeps its owner.
bool EnterPrivateIpc() {
    if (::unshare(CLONE_NEWIPC) == 0) return true;
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWIPC) != 0) return false;
    WriteFile("/proc/self/setgroups", "deny");
    WriteFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
    WriteFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
    return true;
}

class PrivateIpcEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (!EnterPrivateIpc()) {
            GTEST_SKIP() << "this system refuses a private IPC namespace (unshare: "
                         << std::strerror(errno)
                         << "); the tests would touch this machine's shell queue";
        }
    }
};

// Set up once, before the first test; listing the tests enters nothing.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new PrivateIpcEnvironment);

}  // namespace

void RemoveShellQueue() { ::mq_unlink("/QueueNameOffAppsAskShellEvent"); }

}  // namespace pelmora_test
