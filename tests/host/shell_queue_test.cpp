// The host's shell queue: a real POSIX message queue, read back as the shell reads it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <mqueue.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/host/host_backend.h"
#include "tests/host/host_test_support.h"
#include "platform/seam.h"
#include "shell/shell.h"
#include "tests/support/private_ipc.h"
#include "tests/support/new_launcher_process.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr char kQueueName[] = "/QueueNameOffAppsAskShellEvent";
constexpr long kRequestedDepth = 16;

long KernelMessageLimit() {
    std::ifstream in("/proc/sys/fs/mqueue/msg_max");
    long limit = 0;
    in >> limit;
    return limit;
}

Bytes Record(std::uint32_t code, std::uint32_t window) {
    Bytes b(232, 0);
    for (int i = 0; i < 4; ++i) {
        b[i] = static_cast<std::uint8_t>(code >> (8 * i));
        b[4 + i] = static_cast<std::uint8_t>(window >> (8 * i));
    }
    return b;
}

// A fresh process on the host backend, with the shell's queue absent at the start and removed
// at the end.
class TheHostShellQueue : public ::testing::Test {
protected:
    TheHostShellQueue() { pelmora_test::RemoveShellQueue(); }
    ~TheHostShellQueue() override {
        if (reader_ != static_cast<mqd_t>(-1)) ::mq_close(reader_);
        pelmora_test::RemoveShellQueue();
    }

    // The shell's side: the queue opened for reading, without waiting.
    mqd_t Reader() {
        if (reader_ == static_cast<mqd_t>(-1)) {
            reader_ = ::mq_open(kQueueName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }
        return reader_;
    }
    mq_attr Attributes() {
        mq_attr attr{};
        ::mq_getattr(Reader(), &attr);
        return attr;
    }
    // The next message as long as it was written; empty when none is waiting.
    std::optional<Bytes> TakeOne() {
        std::vector<char> buffer(static_cast<std::size_t>(Attributes().mq_msgsize));
        const ssize_t n = ::mq_receive(Reader(), buffer.data(), buffer.size(), nullptr);
        if (n < 0) return std::nullopt;
        return Bytes(buffer.begin(), buffer.begin() + n);
    }
    std::vector<Bytes> Drain() {
        std::vector<Bytes> out;
        while (auto m = TakeOne()) out.push_back(*m);
        return out;
    }
    // A handle of the backend's own, as SendAskShell opens it.
    platform::Handle OpenForWriting() {
        const platform::MsgQueueOptions options{20, platform::MSGQUEUE_ALLOW_BROKEN, 16, 232, 0};
        return platform::QueueOpen(ASK_SHELL_QUEUE_NAME, &options);
    }
    int WriteLeaving(platform::Handle q, std::uint32_t timeout) {
        const Bytes r = Record(ASK_SHELL_APP_LEAVING, 0);
        return platform::QueueWrite(q, r.data(), 232, timeout, 0);
    }
    // Runs a write that should return by itself on a full queue. Should it wait for room
    // instead, one record is taken out after a while to let it go, so that no run hangs.
    template <typename Write>
    int ReturnsByItself(Write write, bool* returned) {
        auto result = std::async(std::launch::async, write);
        *returned = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        if (!*returned) TakeOne();
        return result.get();
    }
    // Fills the queue to its depth with records written with time-out 0; how many it took.
    long Fill(platform::Handle q) {
        const long depth = Attributes().mq_maxmsg;
        long n = 0;
        while (n < depth && WriteLeaving(q, 0) == 1) ++n;
        return n;
    }

    host_test::InstalledHost host;
    pelmora_test::NewLauncherProcess process{*host};

private:
    mqd_t reader_ = static_cast<mqd_t>(-1);
};

TEST_F(TheHostShellQueue, DeliversBothRecordsWholeWithoutAReaderPresent) {
    // Nobody has the queue open while the launcher writes.
    EXPECT_EQ(SendAskShellAppWindow(0x12345678), 1);
    EXPECT_EQ(SendAskShellAppLeaving(), 1);

    ASSERT_NE(Reader(), static_cast<mqd_t>(-1));
    EXPECT_EQ(Attributes().mq_msgsize, 232);
    EXPECT_EQ(Drain(), (std::vector<Bytes>{Record(10, 0x12345678), Record(11, 0)}));
}

TEST_F(TheHostShellQueue, IsAsDeepAsTheKernelAllowsUpToTheRequest) {
    ASSERT_EQ(SendAskShellAppLeaving(), 1);
    // 16 where the kernel grants it, else its cap (fs.mqueue.msg_max, 10 by default).
    const long depth = Attributes().mq_maxmsg;
    EXPECT_GE(depth, std::min(kRequestedDepth, KernelMessageLimit()));
    EXPECT_LE(depth, kRequestedDepth);
}

TEST_F(TheHostShellQueue, HoldsAWriteOnlyNonBlockingCloseOnExecDescriptor) {
    ASSERT_EQ(SendAskShellAppLeaving(), 1);
    ASSERT_EQ(host->Shell().queues.size(), 1u);
    const int fd = host->Shell().queues.begin()->second;
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_ACCMODE, O_WRONLY);
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    mq_attr attr{};
    ASSERT_EQ(::mq_getattr(fd, &attr), 0);
    EXPECT_NE(attr.mq_flags & O_NONBLOCK, 0);
}

TEST_F(TheHostShellQueue, RefusesAWriteAtOnceWhenFull) {
    const platform::Handle q = OpenForWriting();
    ASSERT_NE(q, 0u);
    const long depth = Attributes().mq_maxmsg;
    ASSERT_EQ(Fill(q), depth);

    bool returned = false;
    EXPECT_EQ(ReturnsByItself([] { return SendAskShellAppLeaving(); }, &returned), 0);
    EXPECT_TRUE(returned) << "the write waited for room";
    EXPECT_EQ(Drain().size(), static_cast<std::size_t>(depth));  // the refused record is lost
}

TEST_F(TheHostShellQueue, WaitsForRoomWhenGivenATimeOut) {
    const platform::Handle q = OpenForWriting();
    ASSERT_NE(q, 0u);
    ASSERT_EQ(Fill(q), Attributes().mq_maxmsg);
    bool returned = false;
    EXPECT_EQ(ReturnsByItself([&] { return WriteLeaving(q, 20); }, &returned), 0);
    EXPECT_TRUE(returned) << "no room came, yet the write went on waiting";

    auto write = std::async(std::launch::async, [&] { return WriteLeaving(q, platform::INFINITE); });
    EXPECT_EQ(write.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    // Taking one record out makes room; the write must not be left waiting past this point.
    EXPECT_TRUE(TakeOne().has_value());
    EXPECT_EQ(write.get(), 1);
    // Afterwards the handle is non-blocking again.
    EXPECT_EQ(ReturnsByItself([&] { return WriteLeaving(q, 0); }, &returned), 0);
    EXPECT_TRUE(returned) << "the handle stayed blocking";
}

// A queue the shell made before the launcher looked: used as it is when its messages hold a
// whole record, refused (and nothing of it kept) when they cannot.
struct MadeQueueCase {
    const char* name;
    long messageSize;
    bool used;
};
void PrintTo(const MadeQueueCase& c, std::ostream* os) { *os << c.name; }

class AQueueTheShellMade : public TheHostShellQueue,
                           public ::testing::WithParamInterface<MadeQueueCase> {};

TEST_P(AQueueTheShellMade, IsUsedAsItIsOnlyWhenARecordFits) {
    const MadeQueueCase& c = GetParam();
    mq_attr attr{};
    attr.mq_maxmsg = 2;
    attr.mq_msgsize = c.messageSize;
    const mqd_t made = ::mq_open(kQueueName, O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600, &attr);
    ASSERT_NE(made, static_cast<mqd_t>(-1));
    ::mq_close(made);

    if (!c.used) {
        EXPECT_EQ(OpenForWriting(), 0u);
        EXPECT_TRUE(host->Shell().queues.empty());
        return;
    }
    EXPECT_EQ(SendAskShellAppLeaving(), 1);
    EXPECT_EQ(Attributes().mq_maxmsg, 2);  // opened, not made again
    EXPECT_EQ(Drain(), std::vector<Bytes>{Record(11, 0)});
}

INSTANTIATE_TEST_SUITE_P(Cases, AQueueTheShellMade,
                         ::testing::Values(MadeQueueCase{"LargerMessages", 512, true},
                                           MadeQueueCase{"MessagesTooSmall", 231, false}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
