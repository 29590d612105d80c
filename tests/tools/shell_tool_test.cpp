// pelmora-shell on the real shell queue: records written through the launcher's own shell code on
// the host backend, odd messages written straight to the queue, and a real run of pelmora.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <mqueue.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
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

// The codes of the records waiting in the queue, in the order they would be read.
std::vector<std::uint32_t> WaitingCodes(const std::string& queue) {
    std::vector<std::uint32_t> codes;
    for (const std::string& record : Waiting(queue)) {
        std::uint32_t code = 0;
        std::memcpy(&code, record.data(), sizeof code);
        codes.push_back(code);
    }
    return codes;
}

// An output that cannot take a record's line: the record stays in the queue, first, and the
// reason said is the write's.
struct UnwritableOutput {
    const char* name;
    const char* shell;     // how pelmora-shell ($0) is run, by sh
    int status;            // sh's status: pelmora-shell's own, or head's
    const char* says;      // the start of what pelmora-shell says, "" for nothing
    std::size_t printed;   // lines that reached sh's output
};

class WritingNowhere : public WatchingTheShellQueue,
                       public ::testing::WithParamInterface<UnwritableOutput> {};

TEST_P(WritingNowhere, KeepsTheRecordItCouldNotPrint) {
    const UnwritableOutput& c = GetParam();
    ASSERT_EQ(SendAskShellAppWindow(42), 1);
    ASSERT_EQ(SendAskShellAppLeaving(), 1);
    const ToolRun run = RunTool("/bin/sh", {"-c", c.shell, kShell});
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_TRUE(run.err.starts_with(c.says)) << run.err;
    if (*c.says == '\0') {
        EXPECT_EQ(run.err, "");
    }
    EXPECT_EQ(Lines(run.out).size(), c.printed) << run.out;
    const std::vector<std::uint32_t> all = {ASK_SHELL_APP_WINDOW, ASK_SHELL_APP_LEAVING};
    EXPECT_EQ(WaitingCodes(kQueue), std::vector<std::uint32_t>(all.begin() + c.printed, all.end()));
}

const UnwritableOutput kUnwritableOutputs[] = {
    {"OutputClosed", "\"$0\" --once >&-", 1,
     "pelmora-shell: cannot write: Bad file descriptor: standard output is closed", 0},
    {"DiskFull", "\"$0\" --once >/dev/full", 1,
     "pelmora-shell: cannot write: No space left on device (the record is kept in the queue)\n", 0},
    // head reads one line and leaves: the line after it, in the pipe or refused, is kept.
    {"ReaderTakesOneLine", "\"$0\" --once | head -n 1", 0, "", 1},
    {"WatchReaderTakesOneLine", "\"$0\" | head -n 1", 0, "", 1},
};

INSTANTIATE_TEST_SUITE_P(Outputs, WritingNowhere, ::testing::ValuesIn(kUnwritableOutputs),
                         [](const ::testing::TestParamInfo<UnwritableOutput>& param) {
                             return std::string(param.param.name);
                         });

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

// A record that only starts like an announcement announces no one: a process id that never
// ran is never said gone. The same window in a well-formed record is.
TEST_F(WatchingTheShellQueue, OnlyAWellFormedRecordAnnouncesALauncher) {
    const std::uint32_t nobody = (4194000u << 10) | 1;  // above every process id in use here
    ASSERT_NE(::kill(4194000, 0), 0);
    RunningTool watch(kShell, {});
    for (int i = 0; i < 500; ++i) {  // until the watch has made the queue
        const mqd_t q = ::mq_open(kQueue.c_str(), O_WRONLY);
        if (q != static_cast<mqd_t>(-1)) {
            ::mq_close(q);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::uint32_t shortOne[3] = {ASK_SHELL_APP_WINDOW, nobody, 0};
    SendRaw(shortOne, sizeof shortOne);
    platform::AskShellRecord withReserved{};
    withReserved.code = ASK_SHELL_APP_WINDOW;
    withReserved.windowHandle = nobody;
    withReserved.reserved[0] = 1;
    SendRaw(&withReserved, sizeof withReserved);
    ASSERT_TRUE(watch.ReadLine(kPatience).has_value());
    ASSERT_TRUE(watch.ReadLine(kPatience).has_value());
    EXPECT_EQ(watch.ReadLine(std::chrono::milliseconds(800)), std::nullopt);

    ASSERT_EQ(SendAskShellAppWindow(nobody), 1);
    ASSERT_TRUE(watch.ReadLine(kPatience).has_value());
    const std::optional<std::string> gone = watch.ReadLine(kPatience);
    ASSERT_TRUE(gone.has_value());
    EXPECT_EQ(Untimed(*gone), "LAUNCHER_GONE window=" + std::to_string(nobody) +
                                  " process=4194000: ended without ASK_SHELL_APP_LEAVING");
    watch.Signal(SIGTERM);
    EXPECT_EQ(watch.Wait(), 0);
}

// One launcher killed while another leaves: the leaving is given only to a launcher that may
// have written it, so the one that left is never said gone for certain. When both end at once,
// either the killed one is said gone or both are said with "uncertain"; when the other leaves a
// moment after the kill, the watch has woken at the killed one's end and says it gone for
// certain.
struct TwoLaunchers {
    const char* name;
    int pauseMs;  // between the kill and the other's leaving
    bool certain;
};

class KillingOneOfTwo : public WatchingTheShellQueue,
                        public ::testing::WithParamInterface<TwoLaunchers> {};

TEST_P(KillingOneOfTwo, NeverSaysTheLauncherThatLeftIsGone) {
    if (GetParam().certain) {
        const long own = ::syscall(SYS_pidfd_open, ::getpid(), 0u);
        if (own < 0) GTEST_SKIP() << "no process descriptors here: the watch finds ends by looking";
        ::close(static_cast<int>(own));
    }
    TempFolder folder;
    const std::string launcher = folder.Path("pelmora.exe");
    std::filesystem::copy_file(PELMORA_EXE, launcher);
    // A viewer that runs until the test ends it, and says who it is.
    WriteBytes(folder.Path("WT6explr.exe"),
               "#!/bin/sh\necho $$ > \"" + folder.Path("") + "$1.pid\"\nexec sleep 30\n");
    std::filesystem::permissions(folder.Path("WT6explr.exe"), std::filesystem::perms::owner_all);
    const auto viewer = [&](const char* name) {
        std::string pid;
        for (int i = 0; i < 500 && pid.find('\n') == std::string::npos; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            pid = ReadBytes(folder.Path(std::string(name) + ".pid"));
        }
        return pid.empty() ? -1 : std::stoi(pid);
    };

    RunningTool watch(kShell, {"--json"});
    RunningTool killed(launcher, {"killed"});
    const int killedViewer = viewer("killed");
    RunningTool leaving(launcher, {"leaving"});
    const int leavingViewer = viewer("leaving");
    ASSERT_GT(killedViewer, 0);
    ASSERT_GT(leavingViewer, 0);
    std::smatch window;
    std::vector<std::string> windows;
    for (int i = 0; i < 2; ++i) {
        const std::optional<std::string> announced = watch.ReadLine(kPatience);
        ASSERT_TRUE(announced.has_value());
        ASSERT_TRUE(std::regex_search(*announced, window, std::regex(R"("window":(\d+))")));
        windows.push_back(window[1].str());
    }
    killed.Signal(SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(GetParam().pauseMs));
    ::kill(leavingViewer, SIGTERM);
    EXPECT_EQ(killed.Wait(), -1);
    EXPECT_EQ(leaving.Wait(), 0);
    ::kill(killedViewer, SIGKILL);

    std::vector<std::string> said;
    for (std::optional<std::string> line; (line = watch.ReadLine(std::chrono::milliseconds(800)));) {
        if (line->find("launcherGone") != std::string::npos) said.push_back(UntimedJson(*line));
    }
    // The first window announced is the killed launcher's (its viewer ran before the other began).
    const std::string gone = "{\"event\":\"launcherGone\",\"window\":" + windows[0] + ",\"process\":" +
                             std::to_string(std::stoul(windows[0]) >> 10) + "}";
    const std::string among = ",\"uncertain\":true,\"gone\":1,\"among\":[" + windows[0] + "," +
                              windows[1] + "]}";
    const std::vector<std::string> uncertain = {
        "{\"event\":\"launcherGone\",\"window\":" + windows[0] + ",\"process\":" +
            std::to_string(std::stoul(windows[0]) >> 10) + among,
        "{\"event\":\"launcherGone\",\"window\":" + windows[1] + ",\"process\":" +
            std::to_string(std::stoul(windows[1]) >> 10) + among};
    EXPECT_TRUE(said == std::vector<std::string>{gone} || (!GetParam().certain && said == uncertain))
        << ::testing::PrintToString(said);
    watch.Signal(SIGTERM);
    EXPECT_EQ(watch.Wait(), 0);
}

const TwoLaunchers kTwoLaunchers[] = {
    {"AtOnce", 0, false},
    {"TheOtherLeavesAMomentLater", 100, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, KillingOneOfTwo, ::testing::ValuesIn(kTwoLaunchers),
                         [](const ::testing::TestParamInfo<TwoLaunchers>& param) {
                             return std::string(param.param.name);
                         });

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

// Which launchers the watch says are gone, for a story of records, ends and looks. A story is
// read word by word: "a1" launcher 1 announces itself, "l" a leaving comes, "e1" launcher 1 ends,
// "?" the watch looks (AnyEnded, then Gone once the queue is empty), which gives one verdict per
// launcher weighed: "1-" gone, "1+" left, "1?" uncertain; the verdicts of each look are put in
// brackets.
struct Story {
    const char* name;
    const char* words;
    const char* verdicts;
};

std::string Told(const Story& story) {
    std::set<std::uint32_t> running;
    LauncherWatch watch([&](std::uint32_t w) { return running.count(w) != 0; });
    std::string told;
    std::istringstream words(story.words);
    for (std::string word; words >> word;) {
        if (word[0] == 'a') {
            const auto w = static_cast<std::uint32_t>(std::stoul(word.substr(1)));
            running.insert(w);
            watch.Announced(w);
        } else if (word[0] == 'e') {
            running.erase(static_cast<std::uint32_t>(std::stoul(word.substr(1))));
        } else if (word == "l") {
            watch.Left();
        } else if (word == "?") {
            told += "[";
            if (watch.AnyEnded()) {
                for (const LauncherWatch::Verdict& v : watch.Gone()) {
                    told += std::to_string(v.window) +
                            (v.kind == LauncherWatch::Verdict::Gone   ? "-"
                             : v.kind == LauncherWatch::Verdict::Left ? "+"
                                                                      : "?");
                    if (v.kind == LauncherWatch::Verdict::Uncertain) {
                        told += std::to_string(v.goneOf) + "/" + std::to_string(v.among.size()) + " ";
                    }
                }
            }
            told += "]";
        }
    }
    return told + (watch.Watching() ? " watching" : "");
}

class WatchingLaunchers : public ::testing::TestWithParam<Story> {};

TEST_P(WatchingLaunchers, GivesALeavingOnlyToALauncherThatMayHaveWrittenIt) {
    EXPECT_EQ(Told(GetParam()), GetParam().verdicts) << GetParam().words;
}

const Story kStories[] = {
    {"OneLeftOneKilled", "a1 l e1 ? a2 e2 ?", "[1+][2-]"},
    {"ALeavingBeforeAnyAnnouncementIsNoOnes", "l a1 e1 ?", "[1-]"},
    // The killed one is found ended before the other's leaving comes: certain either way.
    {"KilledFoundBeforeTheOthersLeaving", "a1 a2 e1 ? l e2 ?", "[1-][2+]"},
    // Both end between two looks after one leaving: either may have written it.
    {"KilledWhileTheOtherLeaves", "a1 a2 l e1 e2 ?", "[1?1/2 2?1/2 ]"},
    // The leaving came while the other still ran: nothing is said until that one has ended.
    {"WaitsForTheOtherThatMayHaveLeft", "a1 a2 l e1 ? e2 ?", "[][1?1/2 2?1/2 ]"},
    {"BothLeft", "a1 a2 l l e1 e2 ?", "[1+2+]"},
    // The first leaving can only be 1's, so 1 left; one of 2 and 3 went without leaving.
    {"AnEarlyLeavingIsTheFirstOnesOwn", "a1 l a2 a3 l e1 e2 e3 ?", "[1+2?1/2 3?1/2 ]"},
    // A leaving read after 1 was closed is not 1's, though 1 announced itself before it.
    {"ALeavingAfterTheLookIsAnotherOnes", "a1 a2 e1 ? l ? e2 ?", "[1-][][2+]"},
    {"StillRunningIsWatched", "a1 a2 e1 ?", "[1-] watching"},
};

INSTANTIATE_TEST_SUITE_P(Stories, WatchingLaunchers, ::testing::ValuesIn(kStories),
                         [](const ::testing::TestParamInfo<Story>& story) {
                             return std::string(story.param.name);
                         });

}  // namespace
