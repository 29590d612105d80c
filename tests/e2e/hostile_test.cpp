// The built program in hostile and unlucky environments, end to end: installed where its own
// path does not fit or /proc is missing, with viewers that cannot start, stopped by signals
// before and while its viewer runs, and with traces that cannot be written. Every run is
// started from another folder that holds a program of the viewer's name, which must never run;
// and every run, however it ends, goes through the shutdown: both shell records are on the
// queue (the test's own, in its private IPC namespace).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/text.h"
#include "tests/e2e/launcher_run.h"
#include "tests/support/arg_record.h"
#include "tests/support/private_ipc.h"
#include "tests/support/text_lines.h"

namespace {

namespace fs = std::filesystem;
using namespace pelmora_e2e;
using pelmora_test::Lines;

// What a row expects. The viewer is the program that must have run: "" for none.
struct Want {
    int exitCode = 0;  // ignored when signal is set
    int signal = 0;
    std::function<std::string(const Layout&)> errors = [](const Layout&) { return ""; };
    std::string viewer = "WT6explr.exe";
    std::string signalsCounted;  // the signal viewer's second line, when it is the viewer
};

struct Case {
    const char* name;
    std::function<void(Layout&, Start&)> prepare;
    Want want;
    std::function<void(const Layout&)> then;  // what else the run must have left as it is
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ARunInAHostileEnvironment : public RunningTheLauncher,
                                  public ::testing::WithParamInterface<Case> {};

TEST_P(ARunInAHostileEnvironment, StartsOnlyItsOwnViewerSaysWhatFailedAndShutsDown) {
    const Case& c = GetParam();
    Start start;
    c.prepare(layout_, start);
    if (!fs::exists(layout_.Program())) Install();

#if defined(__SANITIZE_ADDRESS__)
    if (start.withoutProc) GTEST_SKIP() << "the sanitizers' run-time needs /proc";
    // It tests memory through a pipe of its own, and takes memory it cannot test for broken.
    if (start.descriptors != 0) GTEST_SKIP() << "the sanitizers' run-time needs descriptors";
#endif
    const Outcome run = RunLauncher(layout_, start);
    if (run.skipped) GTEST_SKIP() << "the system refuses the namespace this case needs";
    ASSERT_TRUE(run.finished) << "the launcher hung";

    if (c.want.signal != 0) {
        EXPECT_EQ(run.signal, c.want.signal) << "exit status " << run.exitCode;
    } else {
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.exitCode, c.want.exitCode);
    }
    EXPECT_EQ(run.errors, c.want.errors(layout_));
    EXPECT_EQ(TakeShellRecords(), (std::vector<std::uint32_t>{10, 11}));

    // Which program ran: the stranger in the working folder never does.
    const fs::path viewer = layout_.install / c.want.viewer;
    if (c.want.viewer.empty()) {
        EXPECT_FALSE(fs::exists(layout_.Record())) << ReadAll(layout_.Record());
    } else if (!c.want.signalsCounted.empty()) {
        const std::string record = ReadAll(layout_.Record());
        EXPECT_EQ(record.substr(record.find('\n') + 1), c.want.signalsCounted + "\n");
        EXPECT_EQ(record.substr(0, record.find('\n')),
                  "blocked=0000000000000000 ignored=0000000000000000")
            << "the viewer did not start as from a shell";
    } else {
        const auto record = pelmora_test::ReadArgRecord(layout_.Record());
        ASSERT_TRUE(record.has_value()) << "no viewer ran";
        std::vector<std::string> argv = {viewer.string()};
        argv.insert(argv.end(), start.arguments.begin(), start.arguments.end());
        EXPECT_EQ(record->argv, argv);
    }
    if (c.then) c.then(layout_);
}

// --- The rows ------------------------------------------------------------------------------------

// A folder below the root whose launcher path (folder + "pelmora.exe") has `length` characters.
fs::path InstallOfLength(const fs::path& root, std::size_t length) {
    const std::size_t base = (root / "").string().size() + std::string("pelmora.exe").size() + 1;
    fs::path folder = root;
    std::size_t left = length - base;
    while (left > 60) {
        folder /= std::string(50, 'd');
        left -= 51;
    }
    return folder / std::string(left, 'e');
}

std::string NotStarted(const std::string& viewer, const std::string& why) {
    return "pelmora: cannot start the viewer " + viewer + ": " + why + "\n";
}

std::string Settings(const std::u16string& text) { return platform::Utf16LeBytes(text); }

// Sends a signal to the launcher once its viewer counts signals.
std::function<void(const Layout&, pid_t, int)> SignalWhileTheViewerRuns(int signal) {
    return [signal](const Layout& layout, pid_t pid, int) {
        if (ViewerReady(layout)) ::kill(pid, signal);
    };
}

void SignalViewer(Layout& layout) {
    fs::create_directories(layout.install);
    fs::copy_file(PELMORA_PROGRAM, layout.Program());
    fs::copy_file(PELMORA_SIGNAL_VIEWER, layout.install / "WT6explr.exe");
}

// A trace to `path`, which the row has made whatever it is.
void TraceTo(Start& start, const fs::path& path) {
    start.environment.push_back("PELMORA_TRACE=" + path.string());
}

std::function<std::string(const Layout&)> TraceFails(std::function<fs::path(const Layout&)> path,
                                                     std::string why) {
    return [path, why](const Layout& layout) {
        return "pelmora: cannot write the trace to " + path(layout).string() + ": " + why + "\n";
    };
}

fs::path Fifo(const Layout& layout) { return layout.root / "trace.fifo"; }
fs::path SettingsFile(const Layout& layout) { return layout.install / "pelmora.ini"; }
fs::path TraceFile(const Layout& layout) { return layout.root / "trace.jsonl"; }

const std::string kReaderSettings = platform::Utf16LeBytes(u"[common]\r\nRUN=Reader.exe\r\n");

// The launcher with Reader.exe as its viewer, named by its settings file, and the default
// viewer beside it.
void InstallWithSettings(Layout& l) {
    fs::create_directories(l.install);
    fs::copy_file(PELMORA_PROGRAM, l.Program());
    fs::copy_file(PELMORA_ARG_RECORDER, l.install / "WT6explr.exe");
    fs::copy_file(PELMORA_ARG_RECORDER, l.install / "Reader.exe");
    WriteAll(SettingsFile(l), kReaderSettings);
}

std::function<std::string(const Layout&)> Says(std::string text) {
    return [text](const Layout&) { return text; };
}

// GCC 12 warns of every member a designated initializer leaves to its default.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
const Case kCases[] = {
    // The viewer comes only from the launcher's own folder.
    {"InstalledAtAPathOf164Characters",
     [](Layout& l, Start&) { l.install = InstallOfLength(l.root, 164); },
     {.exitCode = 1,
      .errors = Says(NotStarted("WT6explr.exe", "the launcher's own folder was not found")),
      .viewer = ""}},
    {"InstalledAtAPathOf149Characters",
     [](Layout& l, Start&) { l.install = InstallOfLength(l.root, 149); }, {}},
    // A path cut in its 150-character buffer still gives its folder when the whole folder, its
    // backslash included, fits there: 149 characters do, 150 do not.
    {"InstalledInAFolderOf149Characters",
     [](Layout& l, Start&) { l.install = InstallOfLength(l.root, 160); }, {}},
    {"InstalledInAFolderOf150Characters",
     [](Layout& l, Start&) { l.install = InstallOfLength(l.root, 161); },
     {.exitCode = 1,
      .errors = Says(NotStarted("WT6explr.exe", "the launcher's own folder was not found")),
      .viewer = ""}},
    {"WithoutProc", [](Layout&, Start& s) { s.withoutProc = true; }, {}},

    // A launch that started nothing says why and ends with status 1.
    {"ViewerMissing",
     [](Layout& l, Start&) {
         fs::create_directories(l.install);
         fs::copy_file(PELMORA_PROGRAM, l.Program());
         WriteAll(l.install / "pelmora.ini", Settings(u"[common]\r\nRUN=Reader.exe\r\n"));
     },
     {.exitCode = 1,
      .errors = [](const Layout& l) {
          return NotStarted(l.Device(l.install / "Reader.exe"), "no such file");
      },
      .viewer = ""}},
    {"ViewerNotExecutable",
     [](Layout& l, Start&) {
         fs::create_directories(l.install);
         fs::copy_file(PELMORA_PROGRAM, l.Program());
         WriteAll(l.install / "WT6explr.exe", "\x7f" "ELF");
         fs::permissions(l.install / "WT6explr.exe", fs::perms::owner_read | fs::perms::owner_write);
     },
     {.exitCode = 1,
      .errors = [](const Layout& l) {
          return NotStarted(l.Device(l.install / "WT6explr.exe"), "not allowed to run it");
      },
      .viewer = ""}},
    {"ViewerIsAScriptWithoutInterpreter",
     [](Layout& l, Start&) {
         fs::create_directories(l.install);
         fs::copy_file(PELMORA_PROGRAM, l.Program());
         WriteAll(l.install / "WT6explr.exe", "echo started > started\n");
         fs::permissions(l.install / "WT6explr.exe", fs::perms::owner_all);
     },
     {.exitCode = 1,
      .errors = [](const Layout& l) {
          return NotStarted(l.Device(l.install / "WT6explr.exe"), "not a program");
      },
      .viewer = ""}},
    {"ViewerIsAScriptWhoseInterpreterIsMissing",
     [](Layout& l, Start&) {
         fs::create_directories(l.install);
         fs::copy_file(PELMORA_PROGRAM, l.Program());
         WriteAll(l.install / "WT6explr.exe", "#!/nonexistent/sh -e\necho started > started\n");
         fs::permissions(l.install / "WT6explr.exe", fs::perms::owner_all);
     },
     {.exitCode = 1,
      .errors = [](const Layout& l) {
          return NotStarted(l.Device(l.install / "WT6explr.exe"),
                            "its interpreter /nonexistent/sh is missing");
      },
      .viewer = ""}},
    {"ViewerIsAFolder",
     [](Layout& l, Start&) {
         fs::create_directories(l.install / "WT6explr.exe");
         fs::copy_file(PELMORA_PROGRAM, l.Program());
     },
     {.exitCode = 1,
      .errors = [](const Layout& l) {
          return NotStarted(l.Device(l.install / "WT6explr.exe"), "it is a folder");
      },
      .viewer = ""}},
    // Its standard error a pipe whose reader has left: it says nothing, but does not die of it.
    {"StandardErrorReaderGone",
     [](Layout& l, Start& s) {
         fs::create_directories(l.install);
         fs::copy_file(PELMORA_PROGRAM, l.Program());
         s.errorsReaderGone = true;
     },
     {.exitCode = 1, .viewer = ""}},

    // Signals end the launch through its shutdown, and then end the program themselves.
    {"StopSignalBeforeTheViewer", [](Layout&, Start& s) { s.pendingSignal = SIGTERM; },
     {.signal = SIGTERM,
      .errors = [](const Layout& l) {
          return NotStarted(l.Device(l.install / "WT6explr.exe"), "the launcher was asked to stop");
      },
      .viewer = ""}},
    {"SigtermWhileTheViewerRuns",
     [](Layout& l, Start& s) {
         SignalViewer(l);
         s.during = SignalWhileTheViewerRuns(SIGTERM);
     },
     {.signal = SIGTERM, .signalsCounted = "TERM=1 INT=0 HUP=0"}},
    {"SigintWhileTheViewerRuns",
     [](Layout& l, Start& s) {
         SignalViewer(l);
         s.during = SignalWhileTheViewerRuns(SIGINT);
     },
     {.signal = SIGINT, .signalsCounted = "TERM=0 INT=1 HUP=0"}},
    {"SighupWhileTheViewerRuns",
     [](Layout& l, Start& s) {
         SignalViewer(l);
         s.during = SignalWhileTheViewerRuns(SIGHUP);
     },
     {.signal = SIGHUP, .signalsCounted = "TERM=0 INT=0 HUP=1"}},
    // Ctrl-C on a terminal reaches the launcher and its viewer alike: the viewer gets it once.
    // The launcher is held stopped until the viewer has counted the terminal's SIGINT, so that a
    // copy passed on would come after it, never merged with it while both were pending.
    {"CtrlCOnATerminal",
     [](Layout& l, Start& s) {
         SignalViewer(l);
         s.terminal = true;
         s.during = [](const Layout& layout, pid_t launcher, int terminal) {
             if (!ViewerReady(layout)) return;
             EXPECT_TRUE(StopAndWait(launcher));
             EXPECT_EQ(::write(terminal, "\x03", 1), 1);
             EXPECT_TRUE(Appears(layout.Counted()));
             ::kill(launcher, SIGCONT);
         };
     },
     {.signal = SIGINT, .errors = Says("^C"), .signalsCounted = "TERM=0 INT=1 HUP=0"}},
    // Whatever the launcher was started ignoring or blocking, its viewer starts as from a shell;
    // a stop signal it was started ignoring (a background job, nohup) it ignores itself: neither
    // passed on nor its end, even when it comes before one that is.
    {"StartedIgnoringOrBlockingSignals",
     [](Layout& l, Start& s) {
         SignalViewer(l);
         s.ignored = {SIGINT, SIGHUP, SIGQUIT, SIGUSR1};
         s.blocked = {SIGTERM, SIGUSR2};
         s.during = [](const Layout& layout, pid_t pid, int) {
             if (!ViewerReady(layout)) return;
             for (const int signal : {SIGHUP, SIGINT, SIGTERM}) ::kill(pid, signal);
         };
     },
     {.signal = SIGTERM, .signalsCounted = "TERM=1 INT=0 HUP=0"}},

    // The trace never blocks, kills or silently drops: the launch goes on as without one.
    {"TraceIsAFifoWithoutReader",
     [](Layout& l, Start& s) {
         ASSERT_EQ(::mkfifo(Fifo(l).c_str(), 0600), 0);
         TraceTo(s, Fifo(l));
     },
     {.errors = TraceFails(Fifo, "no program is reading that pipe")}},
    {"TraceIsAFolder",
     [](Layout& l, Start& s) {
         fs::create_directories(l.root / "folder");
         TraceTo(s, l.root / "folder");
     },
     {.errors = TraceFails([](const Layout& l) { return l.root / "folder"; }, "Is a directory")}},
    {"TraceInAMissingFolder",
     [](Layout& l, Start& s) { TraceTo(s, l.root / "missing" / "trace.jsonl"); },
     {.errors = TraceFails([](const Layout& l) { return l.root / "missing" / "trace.jsonl"; },
                           "No such file or directory")}},
    {"TraceIsDevFull", [](Layout&, Start& s) { TraceTo(s, "/dev/full"); },
     {.errors = TraceFails([](const Layout&) { return fs::path("/dev/full"); },
                           "No space left on device")}},
    {"TraceOnAFullDisk",
     [](Layout& l, Start& s) {
         fs::create_directories(l.root / "disk");
         s.fullDisk = l.root / "disk";
         TraceTo(s, l.root / "disk" / "trace.jsonl");
     },
     {.errors = TraceFails([](const Layout& l) { return l.root / "disk" / "trace.jsonl"; },
                           "No space left on device")}},
    {"TraceReaderLeavesMidRun",
     [](Layout& l, Start& s) {
         ASSERT_EQ(::mkfifo(Fifo(l).c_str(), 0600), 0);
         TraceTo(s, Fifo(l));
         // The reader is there before the launcher looks and leaves while the launcher is
         // still writing: its pipe is made full, so the launcher's first line waits for room
         // until the reader closes, whatever the speed of either.
         const int reader = ::open(Fifo(l).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
         ASSERT_GE(reader, 0);
         ::fcntl(reader, F_SETPIPE_SZ, 4096);
         const std::string filler(4096, '.');
         while (::write(reader, filler.data(), filler.size()) > 0) {
         }
         s.during = [reader, fifo = Fifo(l)](const Layout&, pid_t pid, int) {
             const fs::path process = "/proc/" + std::to_string(pid);
             std::error_code error;
             // Until it runs the launcher, the child holds the test's own descriptor.
             const auto opened = [&] {
                 if (fs::read_symlink(process / "exe", error) == fs::read_symlink("/proc/self/exe")) {
                     return false;
                 }
                 for (const auto& fd : fs::directory_iterator(process / "fd", error)) {
                     if (fs::read_symlink(fd.path(), error) == fifo) return true;
                 }
                 return false;
             };
             const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             while (!opened() && std::chrono::steady_clock::now() < deadline) {
                 std::this_thread::sleep_for(std::chrono::milliseconds(1));
             }
             ::close(reader);
         };
     },
     {.errors = TraceFails(Fifo, "the program reading it has gone")}},
    // The trace never goes into the settings file, nor makes one; it never continues a cut line.
    {"TraceIsTheSettingsFile",
     [](Layout& l, Start& s) {
         InstallWithSettings(l);
         TraceTo(s, SettingsFile(l));
     },
     {.errors = TraceFails(SettingsFile, "it is the settings file"), .viewer = "Reader.exe"},
     [](const Layout& l) { EXPECT_EQ(ReadAll(SettingsFile(l)), kReaderSettings); }},
    {"TraceIsALinkToTheSettingsFile",
     [](Layout& l, Start& s) {
         InstallWithSettings(l);
         fs::create_symlink(SettingsFile(l), TraceFile(l));
         TraceTo(s, TraceFile(l));
     },
     {.errors = TraceFails(TraceFile, "it is the settings file"), .viewer = "Reader.exe"},
     [](const Layout& l) { EXPECT_EQ(ReadAll(SettingsFile(l)), kReaderSettings); }},
    {"TraceWouldMakeTheSettingsFile", [](Layout& l, Start& s) { TraceTo(s, SettingsFile(l)); },
     {.errors = TraceFails(SettingsFile, "it is the settings file")},
     [](const Layout& l) { EXPECT_FALSE(fs::exists(SettingsFile(l))); }},
    {"TraceEndsInACutLine",
     [](Layout& l, Start& s) {
         WriteAll(TraceFile(l), "{\"op\":\"cut");
         TraceTo(s, TraceFile(l));
     },
     {},
     [](const Layout& l) {
         const std::vector<std::string> lines = Lines(ReadAll(TraceFile(l)));
         ASSERT_GT(lines.size(), 2u);
         EXPECT_EQ(lines[0], "{\"op\":\"cut");
         EXPECT_EQ(lines[1].rfind("{\"op\":\"message.register\"", 0), 0u) << lines[1];
     }},
    // A settings file that cannot be opened for want of descriptors is said once, and the
    // defaults apply, as without the file; the queue and the viewer's start still fit.
    {"TooFewDescriptorsForTheSettingsFile",
     [](Layout& l, Start& s) {
         InstallWithSettings(l);
         s.descriptors = 4;
     },
     {.errors = [](const Layout& l) {
         return "pelmora: cannot read the settings file " + SettingsFile(l).string() +
                ": Too many open files\n";
     }}},
    {"TooFewDescriptorsWithATrace",
     [](Layout& l, Start& s) {
         InstallWithSettings(l);
         s.descriptors = 5;
         TraceTo(s, TraceFile(l));
     },
     {.errors = [](const Layout& l) {
         return "pelmora: cannot read the settings file " + SettingsFile(l).string() +
                ": Too many open files\n";
     }}},
    // It names the documents opened: readable by its owner alone, whatever the umask.
    {"TraceIsMadeForItsOwnerAlone", [](Layout& l, Start& s) { TraceTo(s, TraceFile(l)); }, {},
     [](const Layout& l) {
         EXPECT_EQ(fs::status(TraceFile(l)).permissions(),
                   fs::perms::owner_read | fs::perms::owner_write);
     }},
};
#pragma GCC diagnostic pop

INSTANTIATE_TEST_SUITE_P(Cases, ARunInAHostileEnvironment, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& row) {
                             return std::string(row.param.name);
                         });

// A trace that can be written gets every line, also through a pipe or standard error.
// A whole run's trace: every line an event, from the M-key's registration to the window's end.
void ExpectAWholeTrace(const std::string& text) {
    const std::vector<std::string> lines = Lines(text);
    ASSERT_GT(lines.size(), 30u) << text;
    for (const std::string& line : lines) EXPECT_EQ(line.rfind("{\"op\":\"", 0), 0u) << line;
    EXPECT_EQ(lines.front().rfind("{\"op\":\"message.register\"", 0), 0u);
    EXPECT_EQ(lines.back().rfind("{\"op\":\"window.destroy\"", 0), 0u);
    EXPECT_EQ(text.back(), '\n');
}

TEST_F(RunningTheLauncher, GivesATraceFifosReaderEveryLine) {
    Install();
    ASSERT_EQ(::mkfifo(Fifo(layout_).c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = ReadAll(Fifo(layout_)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Start start;
    TraceTo(start, Fifo(layout_));
    const Outcome run = RunLauncher(layout_, start);
    reader.join();
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.errors, "");
    ExpectAWholeTrace(received);
}

TEST_F(RunningTheLauncher, WritesItsTraceToStandardErrorWhenAskedTo) {
    Install();
    Start start;
    TraceTo(start, "/dev/stderr");
    const Outcome run = RunLauncher(layout_, start);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0);
    ExpectAWholeTrace(run.errors);
}

// Started with standard descriptors closed, the launcher's own files never take their numbers:
// its line on standard error goes nowhere rather than into its trace or its settings file.
TEST_F(RunningTheLauncher, WritesNothingIntoAFileThatTookAClosedStandardDescriptor) {
    InstallWithSettings(layout_);
    WriteAll(SettingsFile(layout_), platform::Utf16LeBytes(u"[common]\r\nRUN=Missing.exe\r\n"));
    const std::string settings = ReadAll(SettingsFile(layout_));
    for (const std::vector<int>& closed : std::vector<std::vector<int>>{{2}, {1, 2}, {0, 1, 2}, {0}, {1}}) {
        SCOPED_TRACE("closed: " + ::testing::PrintToString(closed));
        fs::remove(TraceFile(layout_));
        Start start;
        start.closed = closed;
        TraceTo(start, TraceFile(layout_));
        const Outcome run = RunLauncher(layout_, start);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 1);
        ExpectAWholeTrace(ReadAll(TraceFile(layout_)));
        EXPECT_EQ(ReadAll(SettingsFile(layout_)), settings);
        EXPECT_EQ(TakeShellRecords(), (std::vector<std::uint32_t>{10, 11}));
    }
}

// The worst case: no queue and a trace that fails at once, so that the settings file would be
// the first file open when the launcher speaks.
TEST_F(RunningTheLauncher, KeepsItsSettingsFileWithoutQueueTraceOrStandardDescriptors) {
    InstallWithSettings(layout_);
    WriteAll(SettingsFile(layout_), platform::Utf16LeBytes(u"[common]\r\nRUN=Missing.exe\r\n"));
    const std::string settings = ReadAll(SettingsFile(layout_));
    fs::create_directories(layout_.root / "disk");
    Start start;
    start.closed = {0, 1, 2};
    start.queueRefused = true;
    start.fullDisk = layout_.root / "disk";
    TraceTo(start, layout_.root / "disk" / "trace.jsonl");
    pelmora_test::RemoveShellQueue();  // an existing queue would be opened within the limit
    const Outcome run = RunLauncher(layout_, start);
    if (run.skipped) GTEST_SKIP() << "the system refuses the namespace this case needs";
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(ReadAll(SettingsFile(layout_)), settings);
    EXPECT_EQ(TakeShellRecords(), std::vector<std::uint32_t>{});
}

// With no descriptor left above standard error, the queue, the settings file and the trace
// cannot be opened, each said once as what it is; the viewer is still started, with none of the
// launcher's descriptors.
TEST_F(RunningTheLauncher, SaysWhatItCouldNotOpenWithNoDescriptorLeft) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' run-time needs descriptors";
#endif
    InstallWithSettings(layout_);
    Start start;
    start.descriptors = 3;
    TraceTo(start, TraceFile(layout_));
    const Outcome run = RunLauncher(layout_, start);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0);
    // The viewer may say what it cannot open itself; the launcher's lines are these.
    std::vector<std::string> said;
    for (const std::string& line : Lines(run.errors)) {
        if (line.starts_with("pelmora: ") || line.starts_with("Cannot open")) said.push_back(line);
    }
    EXPECT_EQ(said, (std::vector<std::string>{
                        "pelmora: cannot write the trace to " + TraceFile(layout_).string() +
                            ": Too many open files",
                        "Cannot open Apps Ask Shell Event message queue!",
                        "pelmora: cannot read the settings file " + SettingsFile(layout_).string() +
                            ": Too many open files",
                        "Cannot open Apps Ask Shell Event message queue!"}));
    EXPECT_EQ(TakeShellRecords(), std::vector<std::uint32_t>{});
}

// A link another user planted where the trace is expected, in a folder everyone may write to,
// is not followed, whatever the kernel's protected_symlinks says.
TEST_F(RunningTheLauncher, DoesNotTraceThroughALinkAnotherUserPlanted) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a link of another user needs root";
    Install();
    const fs::path shared = layout_.root / "shared";
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    WriteAll(layout_.root / "victim", "the victim's own text\n");
    fs::create_symlink(layout_.root / "victim", shared / "trace.jsonl");
    ASSERT_EQ(::lchown((shared / "trace.jsonl").c_str(), 65534, 65534), 0);
    Start start;
    TraceTo(start, shared / "trace.jsonl");
    const Outcome run = RunLauncher(layout_, start);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.errors, "pelmora: cannot write the trace to " + (shared / "trace.jsonl").string() +
                              ": the symbolic link " + (shared / "trace.jsonl").string() +
                              " is in a folder everyone may write to and was made by neither you "
                              "nor the folder's owner, so it is not followed\n");
    EXPECT_EQ(ReadAll(layout_.root / "victim"), "the victim's own text\n");
    EXPECT_EQ(TakeShellRecords(), (std::vector<std::uint32_t>{10, 11}));
}

}  // namespace
