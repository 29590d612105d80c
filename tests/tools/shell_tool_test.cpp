// pelmora-shell on the real shell queue: records written through the launcher's own shell code on
// the host backend, odd messages written straight to the queue, and a real run of pelmora.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <mqueue.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/host/host_backend.h"
#include "platform/records.h"
#include "platform/text.h"
#include "shell/shell.h"
#include "tests/support/new_launcher_process.h"
#include "tests/tools/tool_files.h"
#include "tests/tools/tool_process.h"

namespace {

const std::string kShell = PELMORA_SHELL;
const std::string kQueue = "/" + platform::Utf16ToUtf8(ASK_SHELL_QUEUE_NAME);
constexpr auto kPatience = std::chrono::seconds(10);

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t end = text.find('\n', begin);
        lines.push_back(text.substr(begin, end - begin));
        begin = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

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
    watch.Signal(SIGINT);
    EXPECT_EQ(watch.Wait(), 0);
}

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
