// The built program end to end: pelmora.exe copied into a temporary folder beside a recording
// viewer, run as a user would, its device trace, its exit status, what the viewer received and
// the records that reached the real shell queue.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <mqueue.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "platform/events.h"
#include "platform/host/host_backend.h"
#include "platform/records.h"
#include "platform/text.h"
#include "platform/trace.h"
#include "tests/e2e/launcher_run.h"
#include "tests/support/arg_record.h"

namespace {

namespace fs = std::filesystem;
namespace ev = platform::events;
using pelmora_e2e::DrainShellQueue;
using pelmora_e2e::LauncherEnvironment;
using pelmora_e2e::ReadAll;
constexpr std::uint32_t kUiCommand = 0xFFF10001;
constexpr std::uint32_t kLaunch = 201;

// The trace of one run, a line per event, with the values that only the run can know.
struct Trace {
    std::vector<std::string> lines;

    // The integer field of the first event of that op; -1 when none.
    std::int64_t Value(const std::string& op, const std::string& field) const {
        const std::regex number("\"" + field + "\":(-?[0-9]+)");
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].rfind("{\"op\":\"" + op + "\"", 0) != 0) continue;
            std::smatch m;
            if (std::regex_search(lines[i], m, number)) return std::stoll(m[1]);
        }
        return -1;
    }
    // The index of the first event of that op at or after `from`; the size when none.
    std::size_t IndexOf(const std::string& op, std::size_t from = 0) const {
        for (std::size_t i = from; i < lines.size(); ++i) {
            if (lines[i].rfind("{\"op\":\"" + op + "\"", 0) == 0) return i;
        }
        return lines.size();
    }
    std::vector<std::string> From(std::size_t index) const {
        return {lines.begin() + static_cast<long>(std::min(index, lines.size())), lines.end()};
    }
};

// An event as the trace holds it: the call, and how many calls carried it.
struct Traced {
    Traced(platform::Event e, unsigned d = 0) : event(std::move(e)), depth(d) {}
    platform::Event event;
    unsigned depth;
};
using TracedEvents = std::vector<Traced>;

// The events, each carried by one more call: the calls made while a sent or dispatched message
// was handled.
TracedEvents Within(TracedEvents events) {
    for (Traced& t : events) ++t.depth;
    return events;
}

std::vector<std::string> Json(const TracedEvents& events) {
    std::vector<std::string> out;
    for (const auto& t : events) out.push_back(platform::FormatEventJson(t.event, t.depth));
    return out;
}

std::vector<std::uint8_t> ShellRecord(std::uint32_t code, std::uint32_t window) {
    std::vector<std::uint8_t> record(sizeof(platform::AskShellRecord), 0);
    std::memcpy(record.data(), &code, 4);
    std::memcpy(record.data() + 4, &window, 4);
    return record;
}

class RunningTheProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // Short, so that the folder stays well inside the launcher's 150-character buffer.
        static int runs = 0;
        dir_ = fs::canonical(fs::temp_directory_path()) /
               ("pelmora-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(++runs));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::copy_file(PELMORA_PROGRAM, dir_ / "pelmora.exe");
        DrainShellQueue();
    }
    void TearDown() override { fs::remove_all(dir_); }

    void AddViewer(const std::string& name) const {
        fs::copy_file(PELMORA_ARG_RECORDER, dir_ / name);
    }

    // Runs pelmora.exe (from the folder unless told otherwise) with the arguments; its exit
    // status, or -1000 when it did not exit normally. Its standard output and error go to the
    // files "stdout" and "stderr" of the folder.
    int Run(const std::vector<std::string>& arguments, const fs::path& launcher = {}) {
        const std::string program = (launcher.empty() ? dir_ / "pelmora.exe" : launcher).string();
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);

        std::vector<std::string> environment =
            LauncherEnvironment({"PELMORA_TRACE=" + (dir_ / "trace.jsonl").string(),
                                 "PELMORA_RECORD=" + (dir_ / "viewer.record").string()});
        std::vector<char*> envp;
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string out = (dir_ / "stdout").string();
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        const std::string err = (dir_ / "stderr").string();
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        pid_t pid = 0;
        const int spawned =
            ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return -1000;
        lastPid_ = pid;
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
    }

    Trace ReadTrace() const {
        Trace trace;
        std::ifstream in(dir_ / "trace.jsonl");
        for (std::string line; std::getline(in, line);) trace.lines.push_back(line);
        return trace;
    }

    // A settings file that names the viewer and portrait: UTF-16LE with a byte-order mark and
    // CRLF line ends, as the device writes it.
    static std::string SettingsFile(const std::string& viewer) {
        return platform::Utf16LeBytes(
            platform::Utf8ToUtf16("[common]\r\nRUN=" + viewer + "\r\nMODE=0\r\n"));
    }

    // A path of the folder as the device presents it.
    std::u16string Device(const std::string& name) const {
        std::string path = (dir_ / name).string();
        std::replace(path.begin(), path.end(), '/', '\\');
        return platform::Utf8ToUtf16(path);
    }

    // The launcher's start-up up to the retrieval of its launch command.
    TracedEvents StartUp(std::uint32_t taskbar, std::uint32_t window, std::uint32_t queue) const {
        return {ev::MessageRegister(u"ShellNotifyMsg/ClickMKey", 0xC000),
                ev::ComInit(0),
                ev::WindowFind(u"CTaskBar", nullptr, taskbar),
                ev::WindowShow(taskbar, platform::SW_HIDE, 1),
                ev::WindowRegisterClass(u"CPelmoraMainWnd", platform::CS_DBLCLKS, 1),
                ev::WindowCreate(u"CPelmoraMainWnd", 0, 0, 480, 720, 0, 0, 0, 0, window),
                ev::WindowSetStyle(window, 0, 0),
                {ev::WindowClientRect(window, 1, 480, 720), 1},
                {ev::MessagePost(window, kUiCommand, kLaunch, 0, 1), 1},
                ev::MessageSend(window, platform::WM_INITDIALOG, 0, 0, 1),
                ev::WindowShow(window, platform::SW_SHOW, 0),
                {ev::MessageDefault(window, platform::WM_SHOWWINDOW, 1, 0, 0), 1},
                ev::MessageSend(window, platform::WM_SHOWWINDOW, 1, 0, 0),
                ev::WindowBringToTop(window),
                ev::QueueOpen(u"QueueNameOffAppsAskShellEvent",
                              platform::MsgQueueOptions{20, 2, 16, 232, 0}, queue),
                ev::QueueWrite(queue, 232, 10, window, 0, 0, 1),
                ev::MessageGet(window, kUiCommand, kLaunch, 0, 1)};
    }

    // From the turn back to portrait to the end of the process: the shutdown within the launch
    // command's dispatch, the quit message, and the application object's end.
    TracedEvents ShutdownToTheEnd(std::uint32_t taskbar, std::uint32_t window, std::uint32_t queue,
                                  int exitCode = 0) const {
        TracedEvents events = Within(
            {ev::DisplayChange(platform::CDS_TEST, platform::DM_DISPLAYQUERYORIENTATION, 0, 0),
             ev::WindowSetPos(window, window, 0, 0, 480, 720, 0),
             ev::DisplayChange(0, platform::DM_DISPLAYORIENTATION, platform::DMDO_90, 0),
             ev::WindowFind(u"CTaskBar", nullptr, taskbar),
             ev::WindowShow(taskbar, platform::SW_SHOW, 0),
             ev::QueueWrite(queue, 232, 11, 0, 0, 0, 1),
             ev::QuitPost(exitCode)});
        events.insert(events.end(),
                      {ev::MessageDispatch(window, kUiCommand, kLaunch, 0, 0),
                       ev::MessageGet(0, platform::WM_QUIT, static_cast<std::uint32_t>(exitCode),
                                      0, 0),
                       // The application object goes last of all, its window with it.
                       {ev::MessageDefault(window, platform::WM_DESTROY, 0, 0, 0), 1},
                       {ev::MessageDefault(window, platform::WM_NCDESTROY, 0, 0, 0), 1},
                       ev::WindowDestroy(window)});
        return events;
    }

    fs::path dir_;
    pid_t lastPid_ = 0;  // the process of the last Run
};

TEST_F(RunningTheProgram, StartsTheDefaultViewerWithItsArgumentsAndTracesTheWholeRun) {
    AddViewer("WT6explr.exe");
    const std::vector<std::string> arguments = {"My Report.doc", "a\"b", "", "\xE9\x80\x80"};
    ASSERT_EQ(Run(arguments), 0);

    const auto viewer = pelmora_test::ReadArgRecord(dir_ / "viewer.record");
    ASSERT_TRUE(viewer.has_value());
    std::vector<std::string> wantArgv = {(dir_ / "WT6explr.exe").string()};
    wantArgv.insert(wantArgv.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(viewer->argv, wantArgv);
    EXPECT_EQ(viewer->descriptors, (std::vector<int>{0, 1, 2}));  // the trace file is not handed on

    const Trace trace = ReadTrace();
    const auto taskbar = static_cast<std::uint32_t>(trace.Value("window.find", "result"));
    const auto window = static_cast<std::uint32_t>(trace.Value("window.create", "result"));
    const auto queue = static_cast<std::uint32_t>(trace.Value("queue.open", "result"));
    const auto process = static_cast<std::uint32_t>(trace.Value("process.create", "result"));
    const auto thread = static_cast<std::uint32_t>(trace.Value("handle.close", "handle"));
    EXPECT_NE(taskbar, 0u);
    EXPECT_NE(window, 0u);
    EXPECT_NE(queue, 0u);
    EXPECT_NE(process, 0u);
    EXPECT_NE(thread, process);

    const std::u16string commandLine = u"\"My Report.doc\" \"a\\\"b\" \"\" 退";
    const std::u16string exe = Device("pelmora.exe");
    const std::u16string ini = Device("pelmora.ini");
    TracedEvents want = StartUp(taskbar, window, queue);
    const TracedEvents launch = Within(
                {ev::CommandLineGet(commandLine),
                 ev::ModuleFileName(260, static_cast<std::uint32_t>(exe.size()), exe),
                 ev::FileFind(ini, false), ev::FileFind(ini, false), ev::FileFind(ini, false),
                 ev::FileFind(ini, false), ev::FileFind(ini, false),
                 ev::ModuleFileName(150, static_cast<std::uint32_t>(exe.size()), exe),
                 ev::DisplayChange(platform::CDS_TEST, platform::DM_DISPLAYQUERYORIENTATION, 0, 0),
                 ev::WindowSetPos(window, window, 0, 0, 720, 480, 0),
                 ev::DisplayChange(0, platform::DM_DISPLAYORIENTATION, platform::DMDO_0, 0),
                 ev::ProcessCreate(Device("WT6explr.exe"), commandLine, false,
                                   platform::INHERIT_CALLER_PRIORITY, process),
                 ev::ProcessWait(process, platform::INFINITE, platform::WAIT_OBJECT_0),
                 ev::HandleClose(thread), ev::HandleClose(process)});
    want.insert(want.end(), launch.begin(), launch.end());
    const auto end = ShutdownToTheEnd(taskbar, window, queue);
    want.insert(want.end(), end.begin(), end.end());
    EXPECT_EQ(trace.lines, Json(want));

    EXPECT_EQ(DrainShellQueue(), (std::vector<std::vector<std::uint8_t>>{
                                     ShellRecord(10, window), ShellRecord(11, 0)}));
}

TEST_F(RunningTheProgram, SaysWhyAndEndsWithStatusOneWhenTheViewerDoesNotExist) {
    ASSERT_EQ(Run({"report.doc"}), 1);
    const std::u16string line = u"pelmora: cannot start the viewer " + Device("WT6explr.exe") +
                                u": no such file\n";
    EXPECT_EQ(ReadAll(dir_ / "stderr"), platform::Utf16ToUtf8(line));
    const Trace trace = ReadTrace();
    const auto taskbar = static_cast<std::uint32_t>(trace.Value("window.find", "result"));
    const auto window = static_cast<std::uint32_t>(trace.Value("window.create", "result"));
    const auto queue = static_cast<std::uint32_t>(trace.Value("queue.open", "result"));

    TracedEvents want = Within({ev::ProcessCreate(Device("WT6explr.exe"), u"report.doc", false,
                                                  platform::INHERIT_CALLER_PRIORITY, 0),
                                ev::LastErrorGet(platform::ERROR_FILE_NOT_FOUND),
                                ev::DebugOutput(line)});
    const auto end = ShutdownToTheEnd(taskbar, window, queue, 1);
    want.insert(want.end(), end.begin(), end.end());
    EXPECT_EQ(trace.From(trace.IndexOf("process.create")), Json(want));
    EXPECT_FALSE(fs::exists(dir_ / "viewer.record"));
}

TEST_F(RunningTheProgram, StartsTheViewerAndTheOrientationThatTheSettingsFileChooses) {
    AddViewer("WT6explr.exe");
    AddViewer("Reader.exe");
    std::ofstream(dir_ / "pelmora.ini", std::ios::binary) << SettingsFile("Reader.exe");

    ASSERT_EQ(Run({"slides.ppt"}), 0);
    const auto viewer = pelmora_test::ReadArgRecord(dir_ / "viewer.record");
    ASSERT_TRUE(viewer.has_value());
    EXPECT_EQ(viewer->argv,
              (std::vector<std::string>{(dir_ / "Reader.exe").string(), "slides.ppt"}));

    const Trace trace = ReadTrace();
    const auto window = static_cast<std::uint32_t>(trace.Value("window.create", "result"));
    const auto process = static_cast<std::uint32_t>(trace.Value("process.create", "result"));
    const std::u16string exe = Device("pelmora.exe");
    // From the folder's lookup (the second look at the executable's path, after the settings
    // file's) to the viewer's start: portrait, then Reader.exe.
    const std::size_t folder =
        trace.IndexOf("module.fileName", trace.IndexOf("module.fileName") + 1);
    const auto launch = trace.From(folder);
    ASSERT_GE(launch.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(launch.begin(), launch.begin() + 5),
              Json(Within({ev::ModuleFileName(150, static_cast<std::uint32_t>(exe.size()), exe),
                           ev::DisplayChange(platform::CDS_TEST,
                                             platform::DM_DISPLAYQUERYORIENTATION, 0, 0),
                           ev::WindowSetPos(window, window, 0, 0, 480, 720, 0),
                           ev::DisplayChange(0, platform::DM_DISPLAYORIENTATION,
                                             platform::DMDO_90, 0),
                           ev::ProcessCreate(Device("Reader.exe"), u"slides.ppt", false,
                                             platform::INHERIT_CALLER_PRIORITY, process)})));
}

// Arguments reach the viewer byte for byte, whatever the bytes: the generalised form of a high
// surrogate before an escaped byte or before a low surrogate's form, bytes that are not UTF-8,
// quotes and backslashes among them.
TEST_F(RunningTheProgram, HandsTheViewerArgumentsOfAnyBytes) {
    AddViewer("WT6explr.exe");
    const std::vector<std::string> arguments = {"\xED\xA0\x80\x80", "\xED\xA0\x80\xED\xB0\x80",
                                                "a \"\xFF\\\"", "\xED\xA0\x80 \x80\\"};
    ASSERT_EQ(Run(arguments), 0) << ReadAll(dir_ / "stderr");
    const auto viewer = pelmora_test::ReadArgRecord(dir_ / "viewer.record");
    ASSERT_TRUE(viewer.has_value());
    std::vector<std::string> want = {(dir_ / "WT6explr.exe").string()};
    want.insert(want.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(viewer->argv, want);
}

// Every launcher's window handle carries its process id, so a shell can tell launchers apart by
// the records they write and knows which process wrote each.
TEST_F(RunningTheProgram, WritesAWindowHandleThatCarriesItsProcessId) {
    AddViewer("WT6explr.exe");
    std::vector<pid_t> processes;
    std::vector<std::uint32_t> windows;
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(Run({"a.doc"}), 0);
        const auto records = DrainShellQueue();
        ASSERT_EQ(records.size(), 2u);
        std::uint32_t code = 0, window = 0;
        std::memcpy(&code, records[0].data(), 4);
        std::memcpy(&window, records[0].data() + 4, 4);
        ASSERT_EQ(code, 10u);
        EXPECT_EQ(platform::ProcessOfHostWindow(window), static_cast<std::uint32_t>(lastPid_));
        processes.push_back(lastPid_);
        windows.push_back(window);
    }
    ASSERT_NE(processes[0], processes[1]);
    EXPECT_NE(windows[0], windows[1]);
}

// A host folder's name may hold a backslash, which the device form writes as U+F05C, and U+F05C
// itself, whose bytes the device form escapes. Installed in such a folder, the launcher finds its
// settings file there and starts the viewer it names from there.
TEST_F(RunningTheProgram, RunsFromAFolderWhoseNameHoldsABackslash) {
    const struct {
        std::string host;
        std::u16string device;
    } folders[] = {
        {"back\\slash", u"back\uF05Cslash"},
        {"\xEF\x81\x9C and \\", u"\xDCEF\xDC81\xDC9C and \uF05C"},
    };
    for (const auto& folder : folders) {
        SCOPED_TRACE(folder.host);
        const fs::path home = dir_ / folder.host;
        fs::create_directory(home);
        fs::copy_file(PELMORA_PROGRAM, home / "pelmora.exe");
        fs::copy_file(PELMORA_ARG_RECORDER, home / "Reader.exe");
        std::ofstream(home / "pelmora.ini", std::ios::binary) << SettingsFile("Reader.exe");
        fs::remove(dir_ / "trace.jsonl");
        fs::remove(dir_ / "viewer.record");

        ASSERT_EQ(Run({"a.doc"}, home / "pelmora.exe"), 0) << ReadAll(dir_ / "stderr");
        const auto viewer = pelmora_test::ReadArgRecord(dir_ / "viewer.record");
        ASSERT_TRUE(viewer.has_value());
        EXPECT_EQ(viewer->argv,
                  (std::vector<std::string>{(home / "Reader.exe").string(), "a.doc"}));

        const Trace trace = ReadTrace();
        const std::u16string deviceHome = Device("") + folder.device + u"\\";
        const auto process = static_cast<std::uint32_t>(trace.Value("process.create", "result"));
        const auto lines = trace.From(trace.IndexOf("file.find"));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], Json(Within({ev::FileFind(deviceHome + u"pelmora.ini", true)}))[0]);
        EXPECT_EQ(trace.lines[trace.IndexOf("process.create")],
                  Json(Within({ev::ProcessCreate(deviceHome + u"Reader.exe", u"a.doc", false,
                                                 platform::INHERIT_CALLER_PRIORITY,
                                                 process)}))[0]);
    }
}

TEST_F(RunningTheProgram, ShowsTheSampleDocumentThroughTheSampleViewer) {
    fs::copy_file(PELMORA_SAMPLE_VIEWER, dir_ / "WT6explr.exe");
    const std::string document = PELMORA_SAMPLE_DOCUMENT;
    ASSERT_EQ(Run({document}), 0);
    const std::string out = ReadAll(dir_ / "stdout");
    EXPECT_NE(out.find("WT6explr.exe received 1 argument:\n  1: «" + document + "»\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("  | Welcome to Pelmora."), std::string::npos) << out;
}

}  // namespace
