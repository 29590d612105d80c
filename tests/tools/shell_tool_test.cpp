// pelmora-shell on the real shell queue: records written through the launcher's own shell code on
// the host backend, odd messages written straight to the queue, and a real run of pelmora.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <mqueue.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend.h"
#include "platform/host/host_backend.h"
#include "platform/records.h"
#include "platform/text.h"
#include "shell/shell.h"
#include "tests/support/new_launcher_process.h"
#include "tests/tools/tool_files.h"
#include "tests/tools/tool_process.h"
#include "tools/shell_watch/launcher_watch.h"

namespace {

const std::string kShell = PELMORA_SHELL;
const std::string kQueue = "/" + platform::Utf16ToUtf8(ASK_SHELL_QUEUE_NAME);
constexpr auto kPatience = std::chrono::seconds(10);

// The line without its leading time, which is checked for its form.
std::string Untimed(const std::string& line) {
    static const std::regex time(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z )");
    EXPECT_TRUE(std::regex_search(line, time)) << line;
    return std::regex_replace(line, time, "");
}

std::string UntimedJson(const std::string& line) {
    static const std::regex time(R"("time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z",)");
    EXPECT_TRUE(std::regex_search(line, time)) << line;
    return std::regex_replace(line, time, "");
}

// Each test starts from no queue, as a freshly booted device does, with the shell code in the
// state of a process that has just started.
class WatchingTheShellQueue : public ::testing::Test {
protected:
    void SetUp() override { ::mq_unlink(kQueue.c_str()); }
    void TearDown() override { ::mq_unlink(kQueue.c_str()); }

    // A message straight into the queue that the launcher's code has made.
    void SendRaw(const void* bytes, std::size_t size) {
        const mqd_t q = ::mq_open(kQueue.c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_NE(q, static_cast<mqd_t>(-1)) << std::strerror(errno);
        EXPECT_EQ(::mq_send(q, static_cast<const char*>(bytes), size, 0), 0) << std::strerror(errno);
        ::mq_close(q);
    }

private:
    platform::HostBackend m_host;
    platform::InForce m_inForce{m_host};
    pelmora_test::NewLauncherProcess m_process{m_host};
};

TEST_F(WatchingTheShellQueue, OncePrintsTheQueuedRecordsAndTakesThemOut) {
    ASSERT_EQ(SendAskShellAppWindow(42), 1);
    ASSERT_EQ(SendAskShellAppLeaving(), 1);

    const ToolRun run = RunTool(kShell, {"--once"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(Untimed(lines[0]), "ASK_SHELL_APP_WINDOW window=42");
    EXPECT_EQ(Untimed(lines[1]), "ASK_SHELL_APP_LEAVING window=0");

    const ToolRun again = RunTool(kShell, {"--once"});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, "");
}

TEST_F(WatchingTheShellQueue, ShowsOddMessagesAsSuchInJsonLines) {
    platform::AskShellRecord unknown{};
    unknown.code = 12;
    unknown.windowHandle = 7;
    unknown.reserved[3] = 0xAB;
    ASSERT_NE(SendAskShell(unknown), 0);
    const unsigned char shortOne[5] = {10, 0, 0, 0, 9};
    SendRaw(shortOne, sizeof shortOne);
    ASSERT_EQ(SendAskShellAppWindow(5), 1);

    const ToolRun run = RunTool(kShell, {"--once", "--json"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    const std::string unknownBytes =
        "0c000000" "07000000" "000000ab" + std::string(2 * (sizeof unknown - 12), '0');
    EXPECT_EQ(UntimedJson(lines[0]),
              "{\"size\":232,\"code\":12,\"name\":null,\"window\":7,\"problem\":\"reserved bytes "
              "set\",\"reservedSet\":[11],\"bytes\":\"" + unknownBytes + "\"}");
    EXPECT_EQ(UntimedJson(lines[1]),
              "{\"size\":5,\"code\":10,\"name\":\"ASK_SHELL_APP_WINDOW\",\"window\":null,"
              "\"problem\":\"wrong size\",\"bytes\":\"0a00000009\"}");
    EXPECT_EQ(UntimedJson(lines[2]),
              "{\"size\":232,\"code\":10,\"name\":\"ASK_SHELL_APP_WINDOW\",\"window\":5,"
              "\"problem\":null}");

    SendRaw(shortOne, sizeof shortOne);
    const ToolRun text = RunTool(kShell, {"--once"});
    EXPECT_EQ(Untimed(Lines(text.out).at(0)),
              "wrong size: 5 bytes, not 232: ASK_SHELL_APP_WINDOW bytes=0a00000009");
}

class StoppingTheWatch : public WatchingTheShellQueue,
                         public ::testing::WithParamInterface<int> {};

TEST_P(StoppingTheWatch, PrintsRecordsAsTheyArriveUntilTheSignal) {
    RunningTool watch(kShell, {});
    ASSERT_EQ(SendAskShellAppWindow(9), 1);
    const std::optional<std::string> first = watch.ReadLine(kPatience);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(Untimed(*first), "ASK_SHELL_APP_WINDOW window=9");
    // Now certainly waiting: the next record comes while it waits.
    ASSERT_EQ(SendAskShellAppLeaving(), 1);
    const std::optional<std::string> second = watch.ReadLine(kPatience);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(Untimed(*second), "ASK_SHELL_APP_LEAVING window=0");

    watch.Signal(GetParam());
    EXPECT_EQ(watch.Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppingTheWatch, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& signal) {
                             return std::string(signal.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

// On a terminal it says once, before any record, what it watches; through a pipe (every other
// test) its standard error stays empty.
TEST_F(WatchingTheShellQueue, SaysOnceOnATerminalWhatItWatches) {
    int terminal = -1;
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0) << std::strerror(errno);
    if (pid == 0) {
        ::execl(kShell.c_str(), kShell.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // What the terminal shows, until `until` is in it or the patience runs out.
    std::string shown;
    const auto readUntil = [&](const std::string& until) {
        const auto end = std::chrono::steady_clock::now() + kPatience;
        while (shown.find(until) == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd ready{terminal, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0) continue;
            char buffer[512];
            const ssize_t n = ::read(terminal, buffer, sizeof buffer);
            if (n <= 0) break;
            shown.append(buffer, static_cast<std::size_t>(n));
        }
    };
    const std::string notice = "pelmora-shell: watching the shell queue \"" + kQueue +
                               "\" for the launchers' records (Ctrl-C ends)\r\n";
    readUntil(notice);
    ASSERT_EQ(SendAskShellAppWindow(9), 1);
    readUntil("ASK_SHELL_APP_WINDOW window=9");
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(terminal);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(shown.starts_with(notice)) << shown;
    EXPECT_EQ(shown.find(notice, 1), std::string::npos) << shown;
    EXPECT_NE(shown.find("ASK_SHELL_APP_WINDOW window=9"), std::string::npos) << shown;
}

// The records waiting in the queue, taken out of it.
std::vector<std::string> Waiting(const std::string& queue) {
    std::vector<std::string> records;
    const mqd_t q = ::mq_open(queue.c_str(), O_RDONLY | O_NONBLOCK);
    if (q == static_cast<mqd_t>(-1)) return records;
    char buffer[8192];
    for (ssize_t n; (n = ::mq_receive(q, buffer, sizeof buffer, nullptr)) >= 0;) {
        records.emplace_back(buffer, static_cast<std::size_t>(n));
    }
    ::mq_close(q);
    return records;
}

TEST_F(WatchingTheShellQueue, NeverTakesARecordWhoseLineHasNoReader) {
    RunningTool watch(kShell, {});
    ASSERT_EQ(SendAskShellAppWindow(9), 1);
    ASSERT_TRUE(watch.ReadLine(kPatience).has_value());
    // The reader leaves, as head does after its lines, and a record comes right after.
    watch.CloseOutput();
    ASSERT_EQ(SendAskShellAppLeaving(), 1);
    EXPECT_EQ(watch.WaitFor(kPatience), 0);
    const std::vector<std::string> left = Waiting(kQueue);
    ASSERT_EQ(left.size(), 1u) << "the leaving record was lost";
    std::uint32_t code = 0;
    std::memcpy(&code, left[0].data(), sizeof code);
    EXPECT_EQ(code, ASK_SHELL_APP_LEAVING);
}

TEST_P(StoppingTheWatch, EndsAlsoWhileItsOutputWaitsForAReader) {
    RunningTool watch(kShell, {});
    watch.ShrinkOutput();
    // Records until nobody takes them any more: the output is full and the queue too.
    const mqd_t q = ::mq_open(kQueue.c_str(), O_WRONLY | O_NONBLOCK | O_CREAT, 0600, nullptr);
    ASSERT_NE(q, static_cast<mqd_t>(-1)) << std::strerror(errno);
    const std::vector<char> record(sizeof(platform::AskShellRecord), 0);
    auto quiet = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - quiet < std::chrono::milliseconds(300)) {
        if (::mq_send(q, record.data(), record.size(), 0) == 0) {
            quiet = std::chrono::steady_clock::now();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ::mq_close(q);
    watch.Signal(GetParam());
    EXPECT_EQ(watch.WaitFor(kPatience), 0) << "still blocked on its output";
}

TEST_F(WatchingTheShellQueue, ShowsBothRecordsOfARealRunOfPelmora) {
    TempFolder folder;
    const std::string launcher = folder.Path("pelmora.exe");
    std::filesystem::copy_file(PELMORA_EXE, launcher);
    std::filesystem::copy_file(PELMORA_VIEWER, folder.Path("WT6explr.exe"));
    WriteBytes(folder.Path("welcome.doc"), "Hello\n");
    const std::string trace = folder.Path("trace.jsonl");

    RunningTool watch(kShell, {});
    ::setenv("PELMORA_TRACE", trace.c_str(), 1);
    const ToolRun run = RunTool(launcher, {folder.Path("welcome.doc")});
    ::unsetenv("PELMORA_TRACE");
    EXPECT_EQ(run.status, 0) << run.err;

    const std::optional<std::string> first = watch.ReadLine(kPatience);
    const std::optional<std::string> second = watch.ReadLine(kPatience);
    ASSERT_TRUE(first.has_value() && second.has_value());
    // The window handle is the one the launcher's trace shows it wrote.
    std::smatch written;
    const std::string traced = ReadBytes(trace);
    ASSERT_TRUE(std::regex_search(traced, written,
                                  std::regex(R"("op":"queue.write".*?"code":10,"hwnd":(\d+))")))
        << traced;
    EXPECT_NE(written[1].str(), "0");
    EXPECT_EQ(Untimed(*first), "ASK_SHELL_APP_WINDOW window=" + written[1].str());
    EXPECT_EQ(Untimed(*second), "ASK_SHELL_APP_LEAVING window=0");
    // A launcher that left is never said to be gone.
    EXPECT_EQ(watch.ReadLine(std::chrono::milliseconds(800)), std::nullopt);
    watch.Signal(SIGINT);
    EXPECT_EQ(watch.Wait(), 0);
}

TEST_F(WatchingTheShellQueue, SaysSoWhenALauncherEndsWithoutLeaving) {
    TempFolder folder;
    const std::string launcher = folder.Path("pelmora.exe");
    std::filesystem::copy_file(PELMORA_EXE, launcher);
    // A viewer that runs until the test ends it, and says who it is.
    const std::string viewerPid = folder.Path("viewer.pid");
    WriteBytes(folder.Path("WT6explr.exe"), "#!/bin/sh\necho $$ > " + viewerPid + "\nexec sleep 30\n");
    std::filesystem::permissions(folder.Path("WT6explr.exe"), std::filesystem::perms::owner_all);

    RunningTool watch(kShell, {"--json"});
    RunningTool run(launcher, {"report.doc"});
    const std::optional<std::string> announced = watch.ReadLine(kPatience);
    ASSERT_TRUE(announced.has_value());
    std::smatch window;
    ASSERT_TRUE(std::regex_search(*announced, window, std::regex(R"("window":(\d+))")));
    // Killed while its viewer runs, which the test then ends itself.
    for (int i = 0; i < 500 && ReadBytes(viewerPid).find('\n') == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.Signal(SIGKILL);  // no shutdown, no leaving record
    EXPECT_EQ(run.Wait(), -1);

    const std::optional<std::string> gone = watch.ReadLine(kPatience);
    ASSERT_TRUE(gone.has_value());
    const std::uint32_t handle = static_cast<std::uint32_t>(std::stoul(window[1].str()));
    EXPECT_EQ(UntimedJson(*gone), "{\"event\":\"launcherGone\",\"window\":" + window[1].str() +
                                      ",\"process\":" + std::to_string(handle >> 10) + "}");
    const std::string pid = ReadBytes(viewerPid);
    ASSERT_FALSE(pid.empty()) << "the viewer never started";
    ::kill(std::stoi(pid), SIGKILL);
    watch.Signal(SIGTERM);
    EXPECT_EQ(watch.Wait(), 0);
}

// A queue the watch cannot open is said with the reason, and nothing of it is changed.
struct QueueRefusal {
    const char* name;
    long messageSize;  // of a queue made before the watch starts; 0 for none
    mode_t permissions;
    bool anotherUser;  // the watch runs as a user who does not own the queue (root's tests)
    std::optional<long> queueBytes;  // the watch's RLIMIT_MSGQUEUE
    const char* says;
};

class RefusingTheQueue : public WatchingTheShellQueue,
                         public ::testing::WithParamInterface<QueueRefusal> {};

TEST_P(RefusingTheQueue, SaysWhyAndEndsWithStatusOne) {
    const QueueRefusal& c = GetParam();
    if (c.messageSize != 0) {
        mq_attr attr{};
        attr.mq_maxmsg = 1;
        attr.mq_msgsize = c.messageSize;
        const mqd_t q = ::mq_open(kQueue.c_str(), O_RDWR | O_CREAT | O_EXCL, c.permissions, &attr);
        ASSERT_NE(q, static_cast<mqd_t>(-1)) << std::strerror(errno);
        ::mq_close(q);
    }
    ToolStart start;
    start.queueBytesLimit = c.queueBytes;
    // Root opens any queue whatever its permissions: the watch then runs as nobody.
    if (c.anotherUser && ::geteuid() == 0) start.user = 65534;

    const ToolRun run = RunTool(kShell, {"--once"}, start);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("pelmora-shell: cannot open the shell queue "
                                    "\"QueueNameOffAppsAskShellEvent\": " + std::string(c.says)))
        << run.err;

    // The queue is as it was: not made where there was none, not made again where it was odd.
    const mqd_t q = ::mq_open(kQueue.c_str(), O_RDONLY);
    if (c.messageSize == 0) {
        EXPECT_EQ(q, static_cast<mqd_t>(-1));
        return;
    }
    ASSERT_NE(q, static_cast<mqd_t>(-1)) << std::strerror(errno);
    mq_attr attr{};
    EXPECT_EQ(::mq_getattr(q, &attr), 0);
    EXPECT_EQ(attr.mq_msgsize, c.messageSize);
    ::mq_close(q);
}

const QueueRefusal kQueueRefusals[] = {
    {"MessagesTooSmallForARecord", 8, 0600, false, std::nullopt,
     "its messages hold at most 8 bytes, fewer than the 232 of a record"},
    {"PermissionRefused", 232, 0000, true, std::nullopt,
     "Permission denied: it belongs to another user"},
    {"NoRoomForTheUsersQueues", 0, 0, false, 0,
     "Too many open files: the descriptors this process may open, or the bytes its user may hold "
     "in message queues (RLIMIT_MSGQUEUE"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RefusingTheQueue, ::testing::ValuesIn(kQueueRefusals),
                         [](const ::testing::TestParamInfo<QueueRefusal>& param) {
                             return std::string(param.param.name);
                         });

TEST(PelmoraShellCommandLine, HelpsOrSaysInOneLineWhatIsWrong) {
    const ToolRun help = RunTool(kShell, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("usage: pelmora-shell [--json] [--once]\n"));
    const ToolRun version = RunTool(kShell, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "pelmora-shell " PELMORA_VERSION "\n");
    EXPECT_EQ(version.err, "");
    const ToolRun wrong = RunTool(kShell, {"--follow"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.out, "");
    EXPECT_EQ(wrong.err, "pelmora-shell: unknown argument '--follow' (pelmora-shell --help tells more)\n");
}

}  // namespace

namespace {

// Which launchers the watch says are gone, for a story of records and ends.
TEST(WatchingLaunchers, TakesEachLeavingAsALaunchersBeforeIt) {
    std::set<std::uint32_t> running = {1, 2, 3};
    LauncherWatch watch([&](std::uint32_t w) { return running.count(w) != 0; });

    watch.Left();  // a leaving of a launcher never announced: no one's
    watch.Announced(1);
    watch.Announced(2);
    EXPECT_FALSE(watch.AnyEnded());
    watch.Left();  // 1 leaves, then ends
    running.erase(1);
    EXPECT_TRUE(watch.AnyEnded());
    running.erase(2);  // 2 ends after the look: its leaving may still be on its way
    EXPECT_EQ(watch.Gone(), std::vector<std::uint32_t>{});
    EXPECT_TRUE(watch.AnyEnded());  // 2 is killed: nothing is left that it could have written
    EXPECT_EQ(watch.Gone(), std::vector<std::uint32_t>{2});
    EXPECT_FALSE(watch.AnyEnded());
    EXPECT_EQ(watch.Gone(), std::vector<std::uint32_t>{});  // said once
    EXPECT_FALSE(watch.Watching());

    watch.Announced(3);
    running.erase(3);
    EXPECT_TRUE(watch.AnyEnded());
    EXPECT_EQ(watch.Gone(), std::vector<std::uint32_t>{3}) << "an old leaving was taken for 3's";
}

}  // namespace
