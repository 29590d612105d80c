// Enters a private IPC namespace before the tests run (tests/support/ipc_namespace.h), so that
// the tests and the programs they start never see or change this machine's shell queue.
#include "tests/support/private_ipc.h"

#include <mqueue.h>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "tests/support/ipc_namespace.h"

namespace pelmora_test {
namespace {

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
