// The wait for a viewer that hands its document on: by default the launcher waits for the viewer
// alone; with PELMORA_WAIT=tree until the viewer and every process it left behind have ended,
// also one that detached into a session of its own, and its stop signals reach all of them.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>

#include "tests/e2e/launcher_run.h"

namespace {

namespace fs = std::filesystem;
using namespace pelmora_e2e;

class WaitingForTheViewer : public RunningTheLauncher {
protected:
    // Installs the launcher with a viewer script that starts `handOn` in the background and
    // ends at once; what is handed on writes "done" to the file `done` when it ends by itself.
    void InstallHandingOn(const std::string& handOn) {
        fs::copy_file(PELMORA_PROGRAM, layout_.Program());
        const fs::path viewer = layout_.install / "WT6explr.exe";
        WriteAll(viewer, "#!/bin/sh\n" + handOn + " &\nexit 0\n");
        fs::permissions(viewer, fs::perms::owner_all);
    }
    fs::path Done() const { return layout_.root / "done"; }
    std::string DoneAfter(const char* seconds) const {
        return "sh -c 'sleep " + std::string(seconds) + "; echo done > \"" + Done().string() + "\"'";
    }
};

TEST_F(WaitingForTheViewer, WaitsForTheViewerAloneByDefault) {
    InstallHandingOn(DoneAfter("1"));
    const Outcome run = RunLauncher(layout_, Start{});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(fs::exists(Done())) << "the launcher waited for what the viewer handed on";
    EXPECT_EQ(TakeShellRecords(), (std::vector<std::uint32_t>{10, 11}));
    // What the viewer handed on ends by itself; nothing of the test is left running.
    for (int i = 0; i < 300 && !fs::exists(Done()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(fs::exists(Done()));
}

// With PELMORA_WAIT=tree the launcher ends only after what the viewer handed on, also when that
// left for a session of its own.
struct HandedOnCase {
    const char* name;
    const char* prefix;  // put before what the viewer hands on
};
void PrintTo(const HandedOnCase& c, std::ostream* os) { *os << c.name; }

class WaitingForTheWholeTree : public WaitingForTheViewer,
                               public ::testing::WithParamInterface<HandedOnCase> {};

TEST_P(WaitingForTheWholeTree, EndsOnlyAfterWhatTheViewerHandedOn) {
    InstallHandingOn(GetParam().prefix + DoneAfter("0.5"));
    Start start;
    start.environment = {"PELMORA_WAIT=tree"};
    const Outcome run = RunLauncher(layout_, start);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(ReadAll(Done()), "done\n") << "the launcher ended before the viewer's child";
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(TakeShellRecords(), (std::vector<std::uint32_t>{10, 11}));
}

INSTANTIATE_TEST_SUITE_P(Cases, WaitingForTheWholeTree,
                         ::testing::Values(HandedOnCase{"AChild", ""},
                                           HandedOnCase{"AChildInASessionOfItsOwn", "setsid "}),
                         [](const auto& row) { return std::string(row.param.name); });

// A child that outlives the first SIGTERM keeps the launcher waiting; the second ends it.
TEST_F(WaitingForTheViewer, PassesEveryStopSignalOnToTheWholeTree) {
    const fs::path first = layout_.root / "first";
    const fs::path child = layout_.root / "child.pid";
    InstallHandingOn("sh -c 'echo $$ > " + child.string() + "; trap \"trap - TERM; echo first > " +
                     first.string() + "\" TERM; touch " + layout_.Ready().string() +
                     "; while :; do sleep 0.05; done'");
    Start start;
    start.environment = {"PELMORA_WAIT=tree"};
    bool waitedAfterTheFirst = false;
    start.during = [&](const Layout& layout, pid_t pid, int) {
        if (!ViewerReady(layout)) return;
        ::kill(pid, SIGTERM);
        for (int i = 0; i < 200 && !fs::exists(first); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        waitedAfterTheFirst = fs::exists(first) && ::kill(pid, 0) == 0;
        ::kill(pid, SIGTERM);
    };
    const Outcome run = RunLauncher(layout_, start);
    // A child the launcher did not end does not outlive the test; one it ended is gone, and its
    // id may be another process's by now.
    const std::string pid = ReadAll(child);
    if (!pid.empty() && ReadAll("/proc/" + std::to_string(std::stoi(pid)) + "/cmdline")
                            .starts_with(std::string("sh\0-c", 5))) {
        ::kill(std::stoi(pid), SIGKILL);
    }
    ASSERT_TRUE(run.finished);
    EXPECT_TRUE(waitedAfterTheFirst) << "the launcher did not wait for the child that lived on";
    EXPECT_EQ(run.signal, SIGTERM);
    EXPECT_EQ(TakeShellRecords(), (std::vector<std::uint32_t>{10, 11}));
}

// A viewer that starts processes without pause: one SIGTERM reaches every one of them, also
// those started while it was being passed on, so the launcher ends at once. What it missed
// would keep it waiting for their five seconds.
TEST_F(WaitingForTheViewer, OneStopSignalReachesAViewerThatForksWithoutPause) {
    fs::copy_file(PELMORA_PROGRAM, layout_.Program());
    const fs::path viewer = layout_.install / "WT6explr.exe";
    WriteAll(viewer, "#!/bin/sh\ntouch \"" + layout_.Ready().string() +
                         "\"\nwhile :; do sleep 5 & done\n");
    fs::permissions(viewer, fs::perms::owner_all);
    Start start;
    start.environment = {"PELMORA_WAIT=tree"};
    std::chrono::steady_clock::time_point stopped;
    start.during = [&](const Layout& layout, pid_t pid, int) {
        if (!ViewerReady(layout)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stopped = std::chrono::steady_clock::now();
        ::kill(pid, SIGTERM);
    };
    const Outcome run = RunLauncher(layout_, start);
    const auto took = std::chrono::steady_clock::now() - stopped;
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.signal, SIGTERM);
    EXPECT_LT(took, std::chrono::seconds(3)) << "processes started during the sweep were missed";
    EXPECT_EQ(TakeShellRecords(), (std::vector<std::uint32_t>{10, 11}));
}

TEST_F(WaitingForTheViewer, SaysSoOnceWhenTheWaitIsNotUnderstood) {
    InstallHandingOn(DoneAfter("1"));
    Start start;
    start.environment = {"PELMORA_WAIT=forest"};
    const Outcome run = RunLauncher(layout_, start);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.errors, "pelmora: PELMORA_WAIT=forest is not understood (PELMORA_WAIT=tree is): "
                          "waiting for the viewer alone\n");
    EXPECT_FALSE(fs::exists(Done()));
}

}  // namespace
