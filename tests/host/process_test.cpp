// The host's process services on real children: started with posix_spawn from a device path,
// given exactly the launcher's arguments and no descriptor beyond the standard three, waited
// for, and reaped by their own pid so that no zombie stays behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launch/viewer_start.h"
#include "platform/host/host_backend.h"
#include "platform/seam.h"
#include "platform/text.h"
#include "tests/host/host_test_support.h"
#include "tests/support/arg_record.h"

namespace {

namespace fs = std::filesystem;

const std::string kRecorder = PELMORA_ARG_RECORDER;

// The descriptors of 0, 1 and 2 open in this process: what a child may be given.
std::vector<int> StandardDescriptors() {
    std::vector<int> open;
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1) open.push_back(fd);
    }
    return open;
}

// True once the child has ended, seen without reaping it.
bool EndedUnreaped(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0;
}

bool Reapable(pid_t pid) {
    int status = 0;
    errno = 0;
    return ::waitpid(pid, &status, WNOHANG) != -1 || errno != ECHILD;
}

std::u16string DeviceForm(const std::string& hostPath) {
    std::u16string path = platform::Utf8ToUtf16(hostPath);
    std::replace(path.begin(), path.end(), u'/', u'\\');
    return path;
}

// A host backend in force, a temporary folder, and the recorder's output file named in the
// environment the children inherit.
class HostChildren : public ::testing::Test {
protected:
    void SetUp() override {
        record_ = dir_ / "record";
        ::setenv("PELMORA_RECORD", record_.c_str(), 1);
        previous_ = platform::Install(&host_);
    }
    void TearDown() override {
        platform::Install(previous_);
        ::unsetenv("PELMORA_RECORD");
    }

    // Starts a program the way the launcher does; 1 on success.
    int Start(const std::u16string& application, const std::u16string& commandLine,
              platform::ProcessInformation* pi, std::uint32_t flags = platform::INHERIT_CALLER_PRIORITY,
              int inheritHandles = 0) {
        *pi = platform::ProcessInformation{0, 0, 0, 0};
        return platform::ProcessCreate(application.c_str(), commandLine.c_str(), nullptr, nullptr,
                                       inheritHandles, flags, nullptr, nullptr, nullptr, pi);
    }

    void WaitAndClose(const platform::ProcessInformation& pi) {
        EXPECT_EQ(platform::ProcessWait(pi.hProcess, platform::INFINITE), platform::WAIT_OBJECT_0);
        EXPECT_EQ(platform::HandleClose(pi.hThread), 1);
        EXPECT_EQ(platform::HandleClose(pi.hProcess), 1);
    }

    host_test::TempFolder folder_;
    const fs::path dir_ = folder_.Path();
    fs::path record_;
    platform::HostBackend host_;
    platform::Installation previous_;
};

struct ArgumentsCase {
    const char* name;
    std::vector<std::string> arguments;
};
void PrintTo(const ArgumentsCase& c, std::ostream* os) { *os << c.name; }

class ViewerArguments : public HostChildren, public ::testing::WithParamInterface<ArgumentsCase> {};

// The whole way: the launcher's arguments become the device command line, the launcher's
// StartViewer hands it on, and the child's argv holds exactly those arguments after its path.
TEST_P(ViewerArguments, ReachTheViewerExactlyWithOnlyTheStandardDescriptors) {
    const std::vector<std::string>& arguments = GetParam().arguments;
    host_.SetArguments(arguments);
    // A descriptor the launcher holds open without close-on-exec must not reach the viewer.
    const int extra = ::fcntl(STDERR_FILENO, F_DUPFD, 10);
    ASSERT_GE(extra, 10);

    platform::ProcessInformation pi{};
    const platform::Handle process =
        StartViewer(DeviceForm(kRecorder).c_str(), platform::CommandLineGet(), &pi);
    ::close(extra);
    ASSERT_NE(process, 0u);
    EXPECT_NE(pi.hThread, 0u);
    EXPECT_NE(pi.hThread, pi.hProcess);
    const auto pid = static_cast<pid_t>(pi.dwProcessId);
    EXPECT_GT(pid, 0);

    WaitAndClose(pi);
    std::vector<std::string> want{kRecorder};
    want.insert(want.end(), arguments.begin(), arguments.end());
    const pelmora_test::ArgRecord record = pelmora_test::ReadArgRecord(record_).value();
    EXPECT_EQ(record.argv, want);
    EXPECT_EQ(record.descriptors, StandardDescriptors());
    EXPECT_FALSE(Reapable(pid)) << "a zombie is left after both handles were closed";
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ViewerArguments,
    ::testing::Values(
        ArgumentsCase{"None", {}},
        ArgumentsCase{"OneDocument", {"My Report.doc"}},
        ArgumentsCase{"Hostile",
                      {"", "say \"hi\"", "a\\\"b", "C:\\My Docs\\", "tab\there", "new\nline",
                       "报告.doc", "$(touch pwned)", "`id`", "a; b", "| & > <", "*", "\xFF\xFE",
                       ""}}),
    [](const ::testing::TestParamInfo<ArgumentsCase>& row) { return std::string(row.param.name); });

TEST_F(HostChildren, KeepTheExitStatusOnceWaitedFor) {
    platform::ProcessInformation pi{};
    ASSERT_EQ(Start(platform::Utf8ToUtf16(kRecorder), u"a \"b c\" d", &pi), 1);
    EXPECT_EQ(host_.Processes().ExitStatus(pi.hProcess), std::nullopt);
    EXPECT_EQ(platform::ProcessWait(pi.hProcess, platform::INFINITE), platform::WAIT_OBJECT_0);
    const std::optional<int> status = host_.Processes().ExitStatus(pi.hProcess);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 3);  // the recorder's exit code is its argument count
    // A second wait on an ended child returns at once.
    EXPECT_EQ(platform::ProcessWait(pi.hThread, 0), platform::WAIT_OBJECT_0);
    EXPECT_EQ(platform::HandleClose(pi.hThread), 1);
    EXPECT_EQ(platform::HandleClose(pi.hProcess), 1);
}

TEST_F(HostChildren, InheritDescriptorsOnlyWhenInheritanceIsOn) {
    const int extra = ::fcntl(STDERR_FILENO, F_DUPFD, 10);
    ASSERT_GE(extra, 10);
    platform::ProcessInformation pi{};
    const int started = Start(platform::Utf8ToUtf16(kRecorder), u"", &pi,
                              platform::INHERIT_CALLER_PRIORITY, 1);
    ::close(extra);
    ASSERT_EQ(started, 1);
    WaitAndClose(pi);
    // Whatever else the test's own environment left open comes along too.
    const std::vector<int> got = pelmora_test::ReadArgRecord(record_).value().descriptors;
    EXPECT_NE(std::find(got.begin(), got.end(), extra), got.end());
}

TEST_F(HostChildren, AreNotStartedFromWhatIsNoProgramAndSayWhy) {
    const fs::path text = dir_ / "notes.exe";
    std::ofstream(text) << "#!/bin/sh\necho started\n";
    fs::permissions(text, fs::perms::owner_read | fs::perms::owner_write);
    const fs::path script = dir_ / "script.exe";  // runnable, but no interpreter named
    std::ofstream(script) << "echo started\n";
    fs::permissions(script, fs::perms::owner_all);
    const fs::path folder = dir_ / "Viewer.exe";
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all);
    const fs::path loop = dir_ / "loop.exe";  // a link to itself
    fs::create_symlink(loop, loop);
    // A program of the name in the working folder, which a bare name must never reach.
    fs::copy_file(kRecorder, dir_ / "Bare.exe");
    const fs::path before = fs::current_path();
    fs::current_path(dir_);

    struct Refused {
        const char* why;
        std::u16string application;
        std::uint32_t flags;
        std::uint32_t error;
    };
    const Refused cases[] = {
        {"missing", DeviceForm((dir_ / "WT6explr.exe").string()), platform::INHERIT_CALLER_PRIORITY,
         platform::ERROR_FILE_NOT_FOUND},
        {"in a missing folder", DeviceForm((dir_ / "Gone" / "WT6explr.exe").string()),
         platform::INHERIT_CALLER_PRIORITY, platform::ERROR_PATH_NOT_FOUND},
        {"below a file", DeviceForm((text / "WT6explr.exe").string()),
         platform::INHERIT_CALLER_PRIORITY, platform::ERROR_PATH_NOT_FOUND},
        {"a link to itself", DeviceForm(loop.string()), platform::INHERIT_CALLER_PRIORITY,
         platform::ERROR_PATH_NOT_FOUND},
        {"not executable", DeviceForm(text.string()), platform::INHERIT_CALLER_PRIORITY,
         platform::ERROR_ACCESS_DENIED},
        {"a script without #!", DeviceForm(script.string()), platform::INHERIT_CALLER_PRIORITY,
         platform::ERROR_BAD_EXE_FORMAT},
        {"a folder", DeviceForm(folder.string()), platform::INHERIT_CALLER_PRIORITY,
         platform::ERROR_DIRECTORY},
        {"a bare name", u"Bare.exe", platform::INHERIT_CALLER_PRIORITY, platform::ERROR_BAD_PATHNAME},
        {"a relative name", u".\\Bare.exe", platform::INHERIT_CALLER_PRIORITY,
         platform::ERROR_BAD_PATHNAME},
        {"empty path", u"", platform::INHERIT_CALLER_PRIORITY, platform::ERROR_BAD_PATHNAME},
        {"a flag the host cannot serve", platform::Utf8ToUtf16(kRecorder),
         platform::INHERIT_CALLER_PRIORITY | 0x4 /* CREATE_SUSPENDED */,
         platform::ERROR_INVALID_PARAMETER},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.why);
        platform::ProcessInformation pi{};
        EXPECT_EQ(Start(c.application, u"x.doc", &pi, c.flags), 0);
        EXPECT_EQ(pi.hProcess, 0u);
        EXPECT_EQ(pi.hThread, 0u);
        EXPECT_EQ(platform::LastErrorGet(), c.error);
    }
    fs::current_path(before);
    EXPECT_FALSE(fs::exists(record_)) << "something was started";
}

TEST_F(HostChildren, TimeOutWhileRunningAndEndWhenTheChildDoes) {
    platform::ProcessInformation pi{};
    ASSERT_EQ(Start(u"/bin/sleep", u"30", &pi), 1);
    EXPECT_EQ(platform::ProcessWait(pi.hProcess, 0), platform::WAIT_TIMEOUT);
    EXPECT_EQ(platform::ProcessWait(pi.hProcess, 20), platform::WAIT_TIMEOUT);
    ASSERT_EQ(::kill(static_cast<pid_t>(pi.dwProcessId), SIGTERM), 0);
    EXPECT_EQ(platform::ProcessWait(pi.hProcess, 10000), platform::WAIT_OBJECT_0);
    const std::optional<int> status = host_.Processes().ExitStatus(pi.hProcess);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status));
    EXPECT_EQ(platform::HandleClose(pi.hThread), 1);
    EXPECT_EQ(platform::HandleClose(pi.hProcess), 1);
}

// A child reaped by other code of the process is no longer this backend's to wait for: every
// wait on it fails, also with the whole tree waited for, and no exit status is made up.
TEST_F(HostChildren, ReapedElsewhereMakeEveryWaitFail) {
    for (const bool tree : {false, true}) {
        SCOPED_TRACE(tree ? "the whole tree" : "the child alone");
        host_.WaitForWholeTrees(tree);
        platform::ProcessInformation pi{};
        ASSERT_EQ(Start(u"/bin/true", u"", &pi), 1);
        const auto pid = static_cast<pid_t>(pi.dwProcessId);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);

        EXPECT_EQ(platform::ProcessWait(pi.hProcess, platform::INFINITE), platform::WAIT_FAILED);
        EXPECT_EQ(platform::ProcessWait(pi.hProcess, 0), platform::WAIT_FAILED) << "waited again";
        EXPECT_EQ(host_.Processes().ExitStatus(pi.hProcess), std::nullopt);
        EXPECT_EQ(platform::HandleClose(pi.hThread), 1);
        EXPECT_EQ(platform::HandleClose(pi.hProcess), 1);
    }
}

// A signal whose handler does not restart system calls interrupts the wait, which must go on.
TEST_F(HostChildren, AreWaitedForThroughSignals) {
    struct sigaction quiet {}, previous {};
    quiet.sa_handler = [](int) {};
    sigemptyset(&quiet.sa_mask);
    ASSERT_EQ(::sigaction(SIGALRM, &quiet, &previous), 0);
    platform::ProcessInformation pi{};
    ASSERT_EQ(Start(u"/bin/sleep", u"0.3", &pi), 1);
    itimerval every20ms{{0, 20000}, {0, 20000}};
    ::setitimer(ITIMER_REAL, &every20ms, nullptr);

    const std::uint32_t waited = platform::ProcessWait(pi.hProcess, platform::INFINITE);
    itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &previous, nullptr);

    EXPECT_EQ(waited, platform::WAIT_OBJECT_0);
    const std::optional<int> status = host_.Processes().ExitStatus(pi.hProcess);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_EQ(platform::HandleClose(pi.hThread), 1);
    EXPECT_EQ(platform::HandleClose(pi.hProcess), 1);
}

// Files share the range of handles, but are the file services' to close.
TEST_F(HostChildren, LeaveOtherHandlesAlone) {
    const fs::path file = dir_ / "launch.ini";
    std::ofstream(file) << "[common]";
    const platform::Handle handle = platform::FileOpen(
        DeviceForm(file.string()).c_str(), platform::GENERIC_READ, platform::FILE_SHARE_READ,
        platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(platform::HandleClose(handle), 0);
    EXPECT_EQ(platform::HandleClose(0), 0);
    EXPECT_EQ(platform::ProcessWait(handle, 0), platform::WAIT_FAILED);
    char text[8] = {};
    std::uint32_t count = 0;
    EXPECT_EQ(platform::FileRead(handle, text, sizeof text, &count), 1);
    EXPECT_EQ(count, 8u);
    platform::FileClose(handle);
}

TEST_F(HostChildren, ClosedWhileRunningAreReapedAtTheNextProcessCall) {
    platform::ProcessInformation pi{};
    ASSERT_EQ(Start(u"/bin/sleep", u"30", &pi), 1);
    const auto pid = static_cast<pid_t>(pi.dwProcessId);
    EXPECT_EQ(platform::HandleClose(pi.hThread), 1);
    EXPECT_EQ(platform::HandleClose(pi.hProcess), 1);
    EXPECT_EQ(platform::HandleClose(pi.hProcess), 0) << "a handle closes once";
    EXPECT_EQ(platform::ProcessWait(pi.hProcess, 0), platform::WAIT_FAILED);

    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_TRUE(EndedUnreaped(pid));
    platform::ProcessWait(0, 0);
    EXPECT_FALSE(Reapable(pid)) << "the ended child was left a zombie";
}

TEST_F(HostChildren, StillRunningAtTheBackendsEndAreReapedOnceEnded) {
    pid_t pid = 0;
    {
        platform::HostBackend own;
        platform::Install(&own);
        platform::ProcessInformation pi{};
        ASSERT_EQ(Start(u"/bin/sleep", u"30", &pi), 1);
        pid = static_cast<pid_t>(pi.dwProcessId);
        EXPECT_EQ(platform::HandleClose(pi.hThread), 1);
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        ASSERT_TRUE(EndedUnreaped(pid));
        platform::Install(&host_);
    }
    EXPECT_FALSE(Reapable(pid)) << "the ended child was left a zombie";
}

TEST_F(HostChildren, NeverReapAnotherChildOfTheProcess) {
    // A child of this process that the backend did not start, ended and not yet reaped.
    pid_t other = 0;
    char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
    ASSERT_EQ(::posix_spawn(&other, "/bin/true", nullptr, nullptr, argv, environ), 0);
    ASSERT_TRUE(EndedUnreaped(other));

    platform::ProcessInformation pi{};
    ASSERT_EQ(Start(platform::Utf8ToUtf16(kRecorder), u"", &pi), 1);
    WaitAndClose(pi);
    platform::ProcessWait(0, 0);
    EXPECT_EQ(platform::HandleClose(12345), 0);

    int status = 0;
    EXPECT_EQ(::waitpid(other, &status, WNOHANG), other) << "another's child was reaped";
}

}  // namespace
