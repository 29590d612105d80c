// PELMORA_DISPLAY=real and PELMORA_TASKBAR=real on real desktops: the built launcher on a
// headless sway and on Xvfb, with a viewer that records what the desktop shows while it runs,
// and what the desktop shows after the launcher has ended, however it ended; the host backend's
// display service on sway for each of the device's orientations. Every test skips, saying why,
// where the system cannot run the desktop it needs.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "platform/host/host_backend.h"
#include "platform/host/put_back_file.h"
#include "platform/host/real_desktop.h"
#include "platform/records.h"
#include "platform/seam.h"
#include "tests/desktop/desktops.h"
#include "tests/desktop/phoc.h"

extern char** environ;

namespace {

using namespace desktops;

// Launcher variables and every way to a desktop, which each test gives itself.
bool Inherited(const char* variable) {
    for (const char* dropped : {"PELMORA_", "SWAYSOCK=", "DISPLAY=", "WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR="}) {
        if (std::strncmp(variable, dropped, std::strlen(dropped)) == 0) return false;
    }
    return true;
}

struct Ended {
    bool finished = false;
    int exitCode = -1;  // -1 when it did not exit
    int signal = 0;     // the signal that ended it
    std::string errors;
};

// Starts the program with the environment, its standard output and error to the file, in a
// process group of its own as a shell's job; no core file is left by a crash.
pid_t Start(const std::vector<std::string>& argv, const std::vector<std::string>& extra,
            const fs::path& output) {
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        if (Inherited(*e)) environment.emplace_back(*e);
    }
    environment.insert(environment.end(), extra.begin(), extra.end());
    const pid_t child = ::fork();
    if (child != 0) return child;
    ::setpgid(0, 0);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    std::vector<char*> args, env;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    ::execve(args[0], args.data(), env.data());
    ::_exit(127);
}

Ended WaitFor(pid_t child, const fs::path& output) {
    Ended ended;
    int status = 0;
    for (int i = 0; i < 1500; ++i) {
        if (::waitpid(child, &status, WNOHANG) == child) {
            ended.finished = true;
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    if (!ended.finished) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    if (WIFEXITED(status)) ended.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
    ended.errors = ReadAll(output);
    return ended;
}

// Waits until the condition holds, for a few seconds at most.
bool Eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 250; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

// One launcher installed in a folder of its own with its real desktop's helper and a viewer
// script beside it, and a runtime folder for its put-back file.
class RealLaunch : public ::testing::Test {
protected:
    RealLaunch() {
        install_ = folder_.path / "install";
        runtime_ = folder_.path / "runtime";
        fs::create_directory(install_);
        fs::create_directory(runtime_);
        ::chmod(runtime_.c_str(), 0700);
        fs::copy_file(PELMORA_PROGRAM, install_ / "pelmora.exe");
        fs::copy_file(PELMORA_DESKTOP_HELPER, install_ / "pelmora-desktop");
    }
    ~RealLaunch() override { EndViewer(); }

    // A viewer whose launcher was killed is ended here.
    void EndViewer() {
        const std::string pid = ReadAll(Record("viewer.pid"));
        if (!pid.empty()) ::kill(std::stoi(pid), SIGKILL);
        ::unlink(Record("viewer.pid").c_str());
    }

    // The settings file with MODE: 0 portrait, 2 landscape.
    void Mode(int mode) {
        const std::string text = "[common]\r\nMODE=" + std::to_string(mode) + "\r\n";
        std::string bytes = "\xff\xfe";
        for (const char c : text) {
            bytes.push_back(c);
            bytes.push_back('\0');
        }
        WriteAll(install_ / "pelmora.ini", bytes);
    }
    // The viewer: a script that records, then ends (or waits after `then`, to be ended).
    void Viewer(const std::string& records, const std::string& then = "") {
        std::string script = "#!/bin/sh\n" + records + "\n";
        if (!then.empty()) script += "echo $$ > '" + Record("viewer.pid").string() + "'\n" + then + "\nexec sleep 20\n";
        WriteAll(install_ / "WT6explr.exe", script);
        ::chmod((install_ / "WT6explr.exe").c_str(), 0755);
    }
    fs::path Record(const std::string& name) const { return folder_.path / name; }
    // The viewer's lines that kill the launcher's helper with SIGKILL, found by its executable.
    std::string KillHelper() const {
        return "for p in /proc/[0-9]*; do [ \"$(readlink $p/exe)\" = '" + (install_ / "pelmora-desktop").string() +
               "' ] && kill -KILL ${p#/proc/}; done";
    }

    Ended Launch(std::vector<std::string> environment) {
        environment.push_back("XDG_RUNTIME_DIR=" + runtime_.string());
        environment.push_back("PELMORA_TRACE=" + Record("trace.jsonl").string());
        const pid_t launcher = Start({(install_ / "pelmora.exe").string(), "report.doc"}, environment,
                                     Record("errors"));
        return WaitFor(launcher, Record("errors"));
    }
    // The put-back files in the runtime folder.
    std::vector<std::string> PutBackFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(runtime_)) names.push_back(entry.path().filename().string());
        return names;
    }
    std::string Trace() const { return ReadAll(Record("trace.jsonl")); }

    Folder folder_;
    fs::path install_, runtime_;
};

// ---- sway

class OnSway : public RealLaunch {
protected:
    void SetUp() override {
        if (!sway_.Skip().empty()) GTEST_SKIP() << sway_.Skip();
    }
    // What the viewer records: the outputs, the bar and a screenshot.
    std::string Records() const {
        return sway_.Clients() + " swaymsg -r -t get_outputs > '" + Record("outputs.json").string() + "'\n" +
               sway_.Clients() + " swaymsg -r -t get_bar_config panel > '" + Record("bar.json").string() + "'\n" +
               sway_.Clients() + " grim '" + Record("during.png").string() + "'";
    }
    // The headless output as the viewer saw it.
    nlohmann::json SeenOutput() const {
        const nlohmann::json outputs = nlohmann::json::parse(ReadAll(Record("outputs.json")), nullptr, false);
        if (outputs.is_array()) {
            for (const auto& o : outputs) {
                if (o.value("name", "") == "HEADLESS-1") return o;
            }
        }
        return nlohmann::json::object();
    }
    std::string SeenBarMode() const {
        return nlohmann::json::parse(ReadAll(Record("bar.json")), nullptr, false).value("mode", "");
    }
    std::vector<std::string> Real(bool display, bool taskbar) const {
        std::vector<std::string> e = {"SWAYSOCK=" + sway_.Socket()};
        if (display) e.push_back("PELMORA_DISPLAY=real");
        if (taskbar) e.push_back("PELMORA_TASKBAR=real");
        return e;
    }
    // The output and the bar as at the start, through sway and a screenshot.
    void ExpectAsAtTheStart() const {
        EXPECT_EQ(sway_.Transform(), HeadlessSway::kStartTransform);
        EXPECT_EQ(sway_.Rect(), std::make_pair(720, 480));
        EXPECT_EQ(sway_.Screenshot(Record("after.png")), std::make_pair(720, 480));
        EXPECT_EQ(sway_.BarMode(), "dock");
    }

    HeadlessSway sway_;
};

struct LaunchCase {
    const char* name;
    int mode;
    const char* transform;  // sway's, while the viewer runs
    int width, height;
};

class EachLaunchMode : public OnSway, public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(EachLaunchMode, TurnsTheOutputWhileTheViewerRunsAndTheEndPutsItBack) {
    Mode(GetParam().mode);
    Viewer(Records());
    const Ended ended = Launch(Real(true, false));
    ASSERT_TRUE(ended.finished);
    EXPECT_EQ(ended.exitCode, 0) << ended.errors;
    EXPECT_EQ(ended.errors, "");
    const nlohmann::json seen = SeenOutput();
    EXPECT_EQ(seen.value("transform", ""), GetParam().transform);
    ASSERT_TRUE(seen.contains("rect"));
    EXPECT_EQ(seen["rect"].value("width", 0), GetParam().width);
    EXPECT_EQ(seen["rect"].value("height", 0), GetParam().height);
    EXPECT_EQ(PngSize(Record("during.png")), std::make_pair(GetParam().width, GetParam().height));
    EXPECT_EQ(SeenBarMode(), "dock");  // the panel is not asked for
    ExpectAsAtTheStart();
    EXPECT_TRUE(PutBackFiles().empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, EachLaunchMode,
                         ::testing::Values(LaunchCase{"Portrait", 0, "90", 480, 720},
                                           LaunchCase{"Landscape", 2, "normal", 720, 480}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(OnSway, TheTaskbarSwitchHidesTheBarWhileTheViewerRunsAndShowsItAgain) {
    Mode(0);
    Viewer(Records());
    const Ended ended = Launch(Real(false, true));
    ASSERT_TRUE(ended.finished);
    EXPECT_EQ(ended.exitCode, 0) << ended.errors;
    EXPECT_EQ(SeenBarMode(), "invisible");
    // The display stays simulated: the output is not turned.
    EXPECT_EQ(SeenOutput().value("transform", ""), HeadlessSway::kStartTransform);
    ExpectAsAtTheStart();
    EXPECT_TRUE(PutBackFiles().empty());
}

TEST_F(OnSway, TheDefaultModeLeavesTheCompositorAndTheRuntimeFolderAlone) {
    Mode(0);
    Viewer(Records());
    const Ended ended = Launch({"SWAYSOCK=" + sway_.Socket()});
    ASSERT_TRUE(ended.finished);
    EXPECT_EQ(ended.exitCode, 0) << ended.errors;
    EXPECT_EQ(SeenOutput().value("transform", ""), HeadlessSway::kStartTransform);
    EXPECT_EQ(SeenBarMode(), "dock");
    EXPECT_EQ(PngSize(Record("during.png")), std::make_pair(720, 480));
    ExpectAsAtTheStart();
    EXPECT_TRUE(PutBackFiles().empty());
}

TEST_F(OnSway, AnOutputThatIsNotThereIsSaidAndTheViewerStillRuns) {
    Mode(0);
    Viewer(Records());
    std::vector<std::string> environment = Real(true, true);
    environment.push_back("PELMORA_OUTPUT=DP-9");
    const Ended ended = Launch(environment);
    ASSERT_TRUE(ended.finished);
    EXPECT_EQ(ended.exitCode, 0);
    EXPECT_NE(ended.errors.find("sway has no active output DP-9"), std::string::npos) << ended.errors;
    EXPECT_TRUE(fs::exists(Record("outputs.json")));  // the viewer ran
    // The query fails as a driver's that does not answer: nothing turned, nothing laid out.
    EXPECT_NE(Trace().find("\"op\":\"display.change\",\"flags\":2,\"fields\":16777216,\"orientation\":0,\"result\":-1"),
              std::string::npos);
    EXPECT_EQ(Trace().find("window.setPos"), std::string::npos);
    EXPECT_EQ(SeenBarMode(), "dock");
    ExpectAsAtTheStart();
}

// A stop signal or a crash while the viewer runs: the launcher ends by it, and what it turned
// and hid is put back on the way out.
class AnEndWhileTheViewerRuns : public OnSway, public ::testing::WithParamInterface<int> {};

TEST_P(AnEndWhileTheViewerRuns, PutsTheOutputAndTheBarBack) {
    Mode(0);
    Viewer(Records(), "kill -" + std::to_string(GetParam()) + " $PPID");
    const Ended ended = Launch(Real(true, true));
    ASSERT_TRUE(ended.finished);
    EXPECT_EQ(ended.signal, GetParam()) << ended.errors;
    EXPECT_EQ(SeenOutput().value("transform", ""), "90");
    EXPECT_EQ(SeenBarMode(), "invisible");
    ExpectAsAtTheStart();
    EXPECT_TRUE(PutBackFiles().empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, AnEndWhileTheViewerRuns, ::testing::Values(SIGTERM, SIGSEGV, SIGABRT),
                         [](const auto& row) {
                             switch (row.param) {
                                 case SIGTERM: return std::string("Term");
                                 case SIGSEGV: return std::string("SegmentationFault");
                                 default: return std::string("Abort");
                             }
                         });

// A launcher killed alone while the viewer runs: its helper meets the end of its socket with the
// output turned and the bar hidden, puts them back at once and removes the put-back file, with
// no shell watching.
TEST_F(OnSway, AKilledLaunchersHelperPutsBackWhatItLeft) {
    Mode(0);
    Viewer(Records(), "kill -KILL $PPID");
    const Ended ended = Launch(Real(true, true));
    ASSERT_TRUE(ended.finished);
    ASSERT_EQ(ended.signal, SIGKILL);
    EXPECT_EQ(SeenOutput().value("transform", ""), "90");
    EXPECT_EQ(SeenBarMode(), "invisible");
    EXPECT_TRUE(Eventually([&] {
        return sway_.Transform() == HeadlessSway::kStartTransform && sway_.BarMode() == "dock" && PutBackFiles().empty();
    }));
    ExpectAsAtTheStart();
    EXPECT_TRUE(PutBackFiles().empty());
}

// A wait for the viewer's whole tree (PELMORA_WAIT=tree) reaps every child of the launcher until
// none is left: the helper is none of them, so the launch ends with the viewer.
TEST_F(OnSway, AWaitForTheWholeTreeEndsWithTheViewer) {
    Mode(0);
    Viewer(Records());
    std::vector<std::string> environment = Real(true, true);
    environment.push_back("PELMORA_WAIT=tree");
    const Ended ended = Launch(environment);
    ASSERT_TRUE(ended.finished);
    EXPECT_EQ(ended.exitCode, 0) << ended.errors;
    EXPECT_EQ(SeenOutput().value("transform", ""), "90");
    EXPECT_EQ(SeenBarMode(), "invisible");
    ExpectAsAtTheStart();
    EXPECT_TRUE(PutBackFiles().empty());
}

// A signal to more than the launcher: a Ctrl-C at a terminal reaches its whole process group,
// the stop of a service every process of it. The helper, in a session of its own, is not in the
// group, and waits out a SIGTERM: it still puts back what the launcher asks it to on the way out.
struct WiderCase {
    const char* name;
    const char* kill;  // the viewer's, where HELPER stands for the lines that give it the helper
    int signal;
};

class ASignalToMoreThanTheLauncher : public OnSway, public ::testing::WithParamInterface<WiderCase> {};

TEST_P(ASignalToMoreThanTheLauncher, StillPutsBack) {
    Mode(0);
    std::string kill = GetParam().kill;
    if (const std::size_t at = kill.find("HELPER"); at != std::string::npos) {
        std::string helper = KillHelper();
        helper.replace(helper.find("-KILL"), 5, "-TERM");
        kill.replace(at, 6, helper);
    }
    Viewer(Records(), kill);
    const Ended ended = Launch(Real(true, true));
    ASSERT_TRUE(ended.finished);
    EXPECT_EQ(ended.signal, GetParam().signal) << ended.errors;
    EXPECT_EQ(SeenOutput().value("transform", ""), "90");
    EXPECT_EQ(SeenBarMode(), "invisible");
    ExpectAsAtTheStart();
    EXPECT_TRUE(PutBackFiles().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Signals, ASignalToMoreThanTheLauncher,
    ::testing::Values(WiderCase{"InterruptToTheGroup", "kill -INT -$PPID", SIGINT},
                      WiderCase{"TermToTheService", "HELPER\nkill -TERM $PPID", SIGTERM}),
    [](const auto& row) { return std::string(row.param.name); });

// A launcher killed with its helper while the viewer runs leaves the output turned and the bar
// hidden, and its put-back file: each of the three ways puts them back.
class AKilledLauncher : public OnSway {
protected:
    // With a watching shell, which wakes the moment the launcher ends, what it left may be put
    // back before the kill's end is seen here.
    void KillDuringTheViewer(bool watched = false) {
        Mode(0);
        Viewer(Records(), KillHelper() + "\nkill -KILL $PPID");
        const Ended ended = Launch(Real(true, true));
        ASSERT_TRUE(ended.finished);
        ASSERT_EQ(ended.signal, SIGKILL);
        if (watched) return;
        EXPECT_EQ(sway_.Transform(), "90");
        EXPECT_EQ(sway_.BarMode(), "invisible");
        ASSERT_EQ(PutBackFiles().size(), 1u);
    }
    std::vector<std::string> ShellEnvironment() const { return {"XDG_RUNTIME_DIR=" + runtime_.string()}; }
};

TEST_F(AKilledLauncher, IsPutBackByPelmoraShellPutBack) {
    KillDuringTheViewer();
    const pid_t shell = Start({PELMORA_SHELL, "--put-back"}, ShellEnvironment(), Record("shell.out"));
    const Ended ended = WaitFor(shell, Record("shell.out"));
    EXPECT_EQ(ended.exitCode, 0) << ended.errors;
    EXPECT_NE(ended.errors.find(" PUT_BACK process="), std::string::npos) << ended.errors;
    ExpectAsAtTheStart();
    EXPECT_TRUE(PutBackFiles().empty());
    // Nothing is left: a second time says nothing.
    const Ended again = WaitFor(Start({PELMORA_SHELL, "--put-back"}, ShellEnvironment(), Record("again.out")),
                                Record("again.out"));
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.errors, "");
}

TEST_F(AKilledLauncher, IsPutBackByTheNextLaunchersStart) {
    KillDuringTheViewer();
    EndViewer();
    Viewer(Records());
    const Ended next = Launch(Real(false, true));
    ASSERT_TRUE(next.finished);
    EXPECT_EQ(next.exitCode, 0);
    EXPECT_NE(next.errors.find("pelmora: put back what launcher "), std::string::npos) << next.errors;
    // Put back before the next launcher looked: the output it saw is as at the start.
    EXPECT_EQ(SeenOutput().value("transform", ""), HeadlessSway::kStartTransform);
    ExpectAsAtTheStart();
    EXPECT_TRUE(PutBackFiles().empty());
}

TEST_F(AKilledLauncher, IsPutBackByTheWatchingShellWhenItSeesTheLauncherGone) {
    pid_t shell = Start({PELMORA_SHELL}, ShellEnvironment(), Record("shell.out"));
    std::this_thread::sleep_for(300ms);  // the shell has its queue open
    KillDuringTheViewer(true);
    const bool putBack = Eventually([&] { return sway_.Transform() == HeadlessSway::kStartTransform; });
    EndProcess(shell);
    const std::string said = ReadAll(Record("shell.out"));
    EXPECT_TRUE(putBack) << said;
    EXPECT_NE(said.find("LAUNCHER_GONE"), std::string::npos) << said;
    EXPECT_NE(said.find(" PUT_BACK process="), std::string::npos) << said;
    ExpectAsAtTheStart();
    EXPECT_TRUE(PutBackFiles().empty());
}

// The host backend's display service on sway, for each of the device's orientations, and the
// put-back at its end.
struct TurnCase {
    const char* name;
    std::uint32_t orientation;
    const char* transform;
    int width, height;
};

class TheHostOnSway : public ::testing::TestWithParam<TurnCase> {
protected:
    void SetUp() override {
        if (!sway_.Skip().empty()) GTEST_SKIP() << sway_.Skip();
        ::setenv("SWAYSOCK", sway_.Socket().c_str(), 1);
        std::string why;
        auto desktop = platform::ConnectRealDesktop("", &why);
        ::unsetenv("SWAYSOCK");
        ASSERT_NE(desktop, nullptr) << why;
        host_.UseRealDesktop(std::move(desktop), true, false);
    }
    std::int32_t Change(std::uint32_t fields, std::uint32_t orientation, std::uint32_t flags,
                        platform::DisplaySettingsRecord* r) {
        std::memset(r, 0, sizeof *r);
        r->dmSize = sizeof *r;
        r->dmFields = fields;
        r->dmDisplayOrientation = orientation;
        return platform::DisplayChange(nullptr, r, 0, flags, nullptr);
    }

    HeadlessSway sway_;
    platform::HostBackend host_;
    platform::InForce inForce_{host_};
};

TEST_P(TheHostOnSway, TurnsTheOutputToEachOrientationAndPutsItBack) {
    platform::DisplaySettingsRecord r;
    ASSERT_EQ(Change(platform::DM_DISPLAYQUERYORIENTATION, 0, platform::CDS_TEST, &r), platform::DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(r.dmDisplayOrientation, platform::DMDO_90 | platform::DMDO_180 | platform::DMDO_270);
    // A test changes nothing.
    EXPECT_EQ(Change(platform::DM_DISPLAYORIENTATION, GetParam().orientation, platform::CDS_TEST, &r),
              platform::DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(sway_.Transform(), HeadlessSway::kStartTransform);
    EXPECT_EQ(Change(platform::DM_DISPLAYORIENTATION, GetParam().orientation, 0, &r), platform::DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(sway_.Transform(), GetParam().transform);
    EXPECT_EQ(sway_.Rect(), std::make_pair(GetParam().width, GetParam().height));
    host_.PutBackDesktop();
    EXPECT_EQ(sway_.Transform(), HeadlessSway::kStartTransform);
}

INSTANTIATE_TEST_SUITE_P(
    Orientations, TheHostOnSway,
    ::testing::Values(TurnCase{"Rotate0", platform::DMDO_0, "normal", 720, 480},
                      TurnCase{"Rotate90", platform::DMDO_90, "90", 480, 720},
                      TurnCase{"Rotate180", platform::DMDO_180, "180", 720, 480},
                      TurnCase{"Rotate270", platform::DMDO_270, "270", 480, 720}),
    [](const auto& row) { return std::string(row.param.name); });

// With two outputs: the one named is turned, else the focused one; the other stays as it is.
struct OutputCase {
    const char* name;
    const char* named;    // PELMORA_OUTPUT, empty for none
    const char* focused;  // the output sway has focused
    const char* turned;
};

class WithTwoOutputs : public ::testing::TestWithParam<OutputCase> {
protected:
    void SetUp() override {
        if (!sway_.Skip().empty()) GTEST_SKIP() << sway_.Skip();
        ASSERT_TRUE(sway_.Run("create_output"));
        ASSERT_TRUE(Eventually([&] { return sway_.Transform("HEADLESS-2") == "normal"; }));
        ASSERT_TRUE(sway_.Run(std::string("focus output ") + GetParam().focused));
    }

    HeadlessSway sway_;
};

TEST_P(WithTwoOutputs, TurnsTheNamedOrTheFocusedOutputAlone) {
    platform::HostBackend host;
    platform::InForce inForce(host);
    ::setenv("SWAYSOCK", sway_.Socket().c_str(), 1);
    std::string why;
    auto desktop = platform::ConnectRealDesktop(GetParam().named, &why);
    ::unsetenv("SWAYSOCK");
    ASSERT_NE(desktop, nullptr) << why;
    EXPECT_EQ(desktop->Output(), GetParam().turned);
    host.UseRealDesktop(std::move(desktop), true, false);
    platform::DisplaySettingsRecord r{};
    r.dmSize = sizeof r;
    r.dmFields = platform::DM_DISPLAYORIENTATION;
    r.dmDisplayOrientation = platform::DMDO_270;
    ASSERT_EQ(platform::DisplayChange(nullptr, &r, 0, 0, nullptr), platform::DISP_CHANGE_SUCCESSFUL);
    const auto atStart = [](const std::string& output) {
        return output == "HEADLESS-1" ? std::string(HeadlessSway::kStartTransform) : std::string("normal");
    };
    const std::string turned = GetParam().turned;
    const std::string other = turned == "HEADLESS-1" ? "HEADLESS-2" : "HEADLESS-1";
    EXPECT_EQ(sway_.Transform(turned), "270");
    EXPECT_EQ(sway_.Transform(other), atStart(other));
    host.PutBackDesktop();
    EXPECT_EQ(sway_.Transform(turned), atStart(turned));
    EXPECT_EQ(sway_.Transform(other), atStart(other));
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, WithTwoOutputs,
    ::testing::Values(OutputCase{"FocusedFirst", "", "HEADLESS-1", "HEADLESS-1"},
                      OutputCase{"FocusedSecond", "", "HEADLESS-2", "HEADLESS-2"},
                      OutputCase{"NamedOverFocused", "HEADLESS-1", "HEADLESS-2", "HEADLESS-1"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(OnSway, TheHostRefusesWhatTheDeviceRefusesWithoutTurning) {
    platform::HostBackend host;
    platform::InForce inForce(host);
    ::setenv("SWAYSOCK", sway_.Socket().c_str(), 1);
    std::string why;
    auto desktop = platform::ConnectRealDesktop("", &why);
    ::unsetenv("SWAYSOCK");
    ASSERT_NE(desktop, nullptr) << why;
    host.UseRealDesktop(std::move(desktop), true, false);
    platform::DisplaySettingsRecord r{};
    r.dmSize = sizeof r;
    r.dmFields = platform::DM_DISPLAYORIENTATION;
    r.dmDisplayOrientation = 3;  // no orientation of the device
    EXPECT_EQ(platform::DisplayChange(nullptr, &r, 0, 0, nullptr), platform::DISP_CHANGE_BADMODE);
    r.dmFields = 0x00080000;  // neither a query nor an orientation
    r.dmDisplayOrientation = platform::DMDO_90;
    EXPECT_EQ(platform::DisplayChange(nullptr, &r, 0, 0, nullptr), platform::DISP_CHANGE_BADPARAM);
    EXPECT_EQ(sway_.Transform(), HeadlessSway::kStartTransform);
}

// ---- X11

class OnXvfb : public RealLaunch {
protected:
    void SetUp() override {
        if (!x_.Skip().empty()) GTEST_SKIP() << x_.Skip();
    }
    void TearDown() override {
        if (HasFailure()) ADD_FAILURE() << x_.Log();
    }
    std::string Records() const {
        return "DISPLAY=" + x_.Display() + " xwininfo -id " + std::to_string(x_.Dock()) + " > '" +
               Record("dock.txt").string() + "'";
    }
    bool SeenDockMapped() const { return ReadAll(Record("dock.txt")).find("IsViewable") != std::string::npos; }
    std::vector<std::string> Real() const {
        return {"DISPLAY=" + x_.Display(), "PELMORA_DISPLAY=real", "PELMORA_TASKBAR=real"};
    }

    Xvfb x_;
};

// Xvfb cannot turn its output: its CRTC lists only the unturned rotation. Portrait is refused
// as the device's driver refuses an orientation it does not have: the quit is posted, and the
// viewer still runs.
TEST_F(OnXvfb, PortraitIsRefusedTheViewerStillRunsAndTheDockIsHiddenAndShown) {
    Mode(0);
    Viewer(Records());
    const Ended ended = Launch(Real());
    ASSERT_TRUE(ended.finished);
    EXPECT_EQ(ended.exitCode, 0) << ended.errors;
    EXPECT_EQ(ended.errors, "");
    EXPECT_TRUE(fs::exists(Record("dock.txt")));
    EXPECT_FALSE(SeenDockMapped());
    const std::string trace = Trace();
    EXPECT_NE(trace.find("\"fields\":8388608,\"orientation\":1,\"result\":-2"), std::string::npos) << trace;
    EXPECT_NE(trace.find("quit.post"), std::string::npos);
    EXPECT_EQ(x_.MapState(x_.Dock()), "IsViewable");
    EXPECT_EQ(x_.MapState(x_.Other()), "IsViewable");
    EXPECT_NE(x_.Output0().find("720x480+0+0"), std::string::npos) << x_.Output0();
    EXPECT_TRUE(PutBackFiles().empty());
}

// Landscape is the rotation Xvfb has: the CRTC is set to it for real, and put back at the end.
TEST_F(OnXvfb, LandscapeIsSetForRealAndPutBack) {
    Mode(2);
    Viewer(Records());
    const Ended ended = Launch(Real());
    ASSERT_TRUE(ended.finished);
    EXPECT_EQ(ended.exitCode, 0) << ended.errors;
    EXPECT_NE(Trace().find("\"fields\":8388608,\"orientation\":0,\"result\":0"), std::string::npos) << Trace();
    EXPECT_NE(x_.Output0().find("720x480+0+0"), std::string::npos) << x_.Output0();
    EXPECT_EQ(x_.MapState(x_.Dock()), "IsViewable");
    EXPECT_TRUE(PutBackFiles().empty());
}

// A stop signal or a crash during a landscape launch (the CRTC set for real): the dock is
// mapped again and the CRTC put back on the way out, the crash's through the open connection.
class AnEndOnXvfb : public OnXvfb, public ::testing::WithParamInterface<int> {};

TEST_P(AnEndOnXvfb, MapsTheDockAgainAndPutsTheOutputBack) {
    Mode(2);
    Viewer(Records(), "kill -" + std::to_string(GetParam()) + " $PPID");
    const Ended ended = Launch(Real());
    ASSERT_TRUE(ended.finished);
    EXPECT_EQ(ended.signal, GetParam()) << ended.errors;
    EXPECT_FALSE(SeenDockMapped());
    EXPECT_EQ(x_.MapState(x_.Dock()), "IsViewable");
    EXPECT_NE(x_.Output0().find("720x480+0+0"), std::string::npos) << x_.Output0();
    EXPECT_TRUE(PutBackFiles().empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, AnEndOnXvfb, ::testing::Values(SIGTERM, SIGSEGV),
                         [](const auto& row) {
                             return std::string(row.param == SIGTERM ? "Term" : "SegmentationFault");
                         });

TEST_F(OnXvfb, AKilledLaunchersDockIsMappedAgainByPelmoraShellPutBack) {
    Mode(0);
    Viewer(Records(), KillHelper() + "\nkill -KILL $PPID");
    const Ended ended = Launch(Real());
    ASSERT_TRUE(ended.finished);
    ASSERT_EQ(ended.signal, SIGKILL);
    EXPECT_EQ(x_.MapState(x_.Dock()), "IsUnMapped");
    ASSERT_EQ(PutBackFiles().size(), 1u);
    const Ended shell = WaitFor(Start({PELMORA_SHELL, "--put-back"}, {"XDG_RUNTIME_DIR=" + runtime_.string()},
                                      Record("shell.out")),
                                Record("shell.out"));
    EXPECT_EQ(shell.exitCode, 0) << shell.errors;
    EXPECT_NE(shell.errors.find(" PUT_BACK process="), std::string::npos) << shell.errors;
    EXPECT_EQ(x_.MapState(x_.Dock()), "IsViewable");
    EXPECT_TRUE(PutBackFiles().empty());
}

// ---- without a helper

// A helper that is missing, cannot be started or ends without answering is said, by its name,
// and the launcher goes on as with no desktop: the query fails, so nothing is laid out or
// turned, and the viewer still runs.
struct HelperCase {
    const char* name;
    const char* helper;  // the helper's script, nullptr for none
    const char* said;    // what is said after "the real desktop's helper "
};

class AFailingHelper : public RealLaunch, public ::testing::WithParamInterface<HelperCase> {};

TEST_P(AFailingHelper, IsSaidAndTheViewerStillRuns) {
    const fs::path helper = install_ / "pelmora-desktop";
    fs::remove(helper);
    std::string said = std::string("pelmora: the real desktop's helper ") + GetParam().said;
    if (GetParam().helper == nullptr) {
        if (fs::exists(PELMORA_INSTALLED_DESKTOP_HELPER)) GTEST_SKIP() << "a helper is installed: " PELMORA_INSTALLED_DESKTOP_HELPER;
        said += " (looked for " + helper.string() + " and " PELMORA_INSTALLED_DESKTOP_HELPER ")";
    } else {
        WriteAll(helper, GetParam().helper);
        ::chmod(helper.c_str(), 0755);
        said.replace(said.find("HELPER"), 6, helper.string());
    }
    Mode(0);
    Viewer("echo ran > '" + Record("ran").string() + "'");
    const Ended ended = Launch({"PELMORA_DISPLAY=real", "PELMORA_TASKBAR=real"});
    ASSERT_TRUE(ended.finished);
    EXPECT_EQ(ended.exitCode, 0) << ended.errors;
    EXPECT_EQ(ended.errors, said + ": the screen is not turned and the panel not hidden\n");
    EXPECT_TRUE(fs::exists(Record("ran")));
    EXPECT_NE(Trace().find("\"op\":\"display.change\",\"flags\":2,\"fields\":16777216,\"orientation\":0,\"result\":-1"),
              std::string::npos);
    EXPECT_EQ(Trace().find("window.setPos"), std::string::npos);
    EXPECT_TRUE(PutBackFiles().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Helpers, AFailingHelper,
    ::testing::Values(HelperCase{"Missing", nullptr, "pelmora-desktop is missing"},
                      HelperCase{"NotStarted", "#!/nowhere/sh\n", "HELPER could not be started: No such file or directory"},
                      HelperCase{"EndingWithoutAnswer", "#!/bin/sh\nexit 1\n", "HELPER ended without answering"},
                      HelperCase{"Silent", "#!/bin/sh\nexec cat <&3 >/dev/null\n", "HELPER did not answer within 5 seconds"}),
    [](const auto& row) { return std::string(row.param.name); });

// A switch of an unknown value is said, and the simulated display and taskbar serve: no helper
// is started (none is there to be started) and the orientation query is the simulated driver's.
TEST_F(RealLaunch, AnUnknownSwitchValueIsSaidAndTheSimulatedOnesServe) {
    fs::remove(install_ / "pelmora-desktop");
    Mode(0);
    Viewer("echo ran > '" + Record("ran").string() + "'");
    const Ended ended = Launch({"PELMORA_DISPLAY=sideways", "PELMORA_TASKBAR=Real"});
    ASSERT_TRUE(ended.finished);
    EXPECT_EQ(ended.exitCode, 0) << ended.errors;
    EXPECT_EQ(ended.errors,
              "pelmora: PELMORA_DISPLAY=sideways is neither real nor simulated; the display is simulated\n"
              "pelmora: PELMORA_TASKBAR=Real is neither real nor simulated; the taskbar is simulated\n");
    EXPECT_TRUE(fs::exists(Record("ran")));
    EXPECT_EQ(Trace().find("\"op\":\"display.change\",\"flags\":2,\"fields\":16777216,\"orientation\":0,\"result\":-1"),
              std::string::npos);
    EXPECT_TRUE(PutBackFiles().empty());
}

// A helper that stops answering (its desktop hangs) is left after a while: the launch goes on as
// without a desktop, and the helper meets the end of its socket.
TEST_F(RealLaunch, AHelperThatStopsAnsweringIsLeftAndTheViewerStillRuns) {
    const fs::path helper = install_ / "pelmora-desktop";
    fs::remove(helper);
    WriteAll(helper, "#!/bin/sh\necho 'ready OUT-1' >&3\nexec cat <&3 >/dev/null\n");
    ::chmod(helper.c_str(), 0755);
    Mode(0);
    Viewer("echo ran > '" + Record("ran").string() + "'");
    const Ended ended = Launch({"PELMORA_DISPLAY=real"});
    ASSERT_TRUE(ended.finished);
    EXPECT_EQ(ended.exitCode, 0) << ended.errors;
    EXPECT_EQ(ended.errors, "pelmora: the real desktop's helper did not answer within 5 seconds: the desktop is left as it is\n");
    EXPECT_TRUE(fs::exists(Record("ran")));
    EXPECT_NE(Trace().find("\"op\":\"display.change\",\"flags\":2,\"fields\":16777216,\"orientation\":0,\"result\":-1"),
              std::string::npos);
    EXPECT_TRUE(PutBackFiles().empty());
}

// ---- the put-back files, without a desktop

class PutBackFiles : public ::testing::Test {
protected:
    PutBackFiles() {
        ::setenv("XDG_RUNTIME_DIR", folder_.path.c_str(), 1);
        // A process that has ended: its id is free (until the system hands it out again).
        ended_ = ::fork();
        if (ended_ == 0) ::_exit(0);
        ::waitpid(ended_, nullptr, 0);
    }
    ~PutBackFiles() override { ::unsetenv("XDG_RUNTIME_DIR"); }

    fs::path File(long process) const { return folder_.path / ("pelmora-put-back." + std::to_string(process)); }
    void Write(long process, const std::string& text) const { WriteAll(File(process), text); }
    // This process's start, as the launcher writes it.
    static std::string OwnStart() {
        const std::string stat = ReadAll("/proc/self/stat");
        const char* at = std::strrchr(stat.c_str(), ')');
        for (int field = 2; field < 22 && at != nullptr; ++field) at = std::strchr(at + 1, ' ');
        return at == nullptr ? "" : std::to_string(std::strtoull(at + 1, nullptr, 10));
    }

    Folder folder_;
    pid_t ended_ = 0;
};

TEST_F(PutBackFiles, ARunningLaunchersFileIsLeftAloneAndItsOwnIsWrittenForItsOwnerAlone) {
    const std::string path = platform::PutBackFilePath(::getpid());
    EXPECT_EQ(path, File(::getpid()).string());
    ASSERT_TRUE(platform::WritePutBackFile(path, "sway /nowhere\ncommand output \"X\" transform normal\n"));
    struct stat s {};
    ASSERT_EQ(::stat(path.c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadAll(path).rfind("launcher " + std::to_string(::getpid()) + " " + OwnStart() + "\n", 0), 0u);
    EXPECT_TRUE(platform::PutBackVanished(0).empty());
    EXPECT_TRUE(fs::exists(path));
}

TEST_F(PutBackFiles, AVanishedLaunchersFileIsTriedOnceAndRemovedAndAFailureIsSaid) {
    // A desktop that no longer answers, a recipe of no desktop, and a file of a process id
    // that a later process took (its start differs).
    Write(ended_, "launcher " + std::to_string(ended_) + " 12345\nsway /nowhere/sway.sock\ncommand output \"X\" transform 90\n");
    Write(ended_ + 100000, "launcher " + std::to_string(ended_ + 100000) + " 1\nnonsense\n");
    Write(::getpid(), "launcher " + std::to_string(::getpid()) + " 1\nx11 :nowhere\nmap 5\n");
    std::vector<platform::VanishedLauncher> found = platform::PutBackVanished(0);
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.process < b.process; });
    ASSERT_EQ(found.size(), 3u);
    for (const auto& gone : found) EXPECT_FALSE(gone.putBack) << gone.process;
    EXPECT_TRUE(fs::is_empty(folder_.path));
}

TEST_F(PutBackFiles, OneLaunchersPutBackLeavesTheOthersFilesAndFilesOfOtherNames) {
    Write(ended_, "launcher " + std::to_string(ended_) + " 12345\nnonsense\n");
    Write(ended_ + 100000, "launcher " + std::to_string(ended_ + 100000) + " 1\nnonsense\n");
    WriteAll(folder_.path / "pelmora-put-back", "launcher 1 1\n");  // not a launcher's name
    WriteAll(folder_.path / "pelmora-put-back.7", "not a put-back file\n");
    const std::vector<platform::VanishedLauncher> found = platform::PutBackVanished(ended_);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].process, ended_);
    EXPECT_FALSE(fs::exists(File(ended_)));
    EXPECT_TRUE(fs::exists(File(ended_ + 100000)));
    EXPECT_TRUE(fs::exists(folder_.path / "pelmora-put-back"));
    EXPECT_TRUE(fs::exists(folder_.path / "pelmora-put-back.7"));
}

}  // namespace

// ---- another wlroots compositor: phoc, through the output-management protocol

namespace {

class OnPhoc : public RealLaunch {
protected:
    void SetUp() override {
        if (!phoc_.Skip().empty()) GTEST_SKIP() << phoc_.Skip();
    }
    // What the viewer records: the outputs as wlr-randr lists them, and a screenshot.
    std::string Records() const {
        return phoc_.Clients() + " wlr-randr > '" + Record("outputs.txt").string() + "'\n" + phoc_.Clients() +
               " grim -o HEADLESS-1 '" + Record("during.png").string() + "'";
    }
    std::string SeenTransform() const {
        return HeadlessPhoc::Field(ReadAll(Record("outputs.txt")), "HEADLESS-1", "Transform: ");
    }
    // The socket by its whole path: the launcher's XDG_RUNTIME_DIR is a folder of the test's.
    std::vector<std::string> Real(bool display, bool taskbar) const {
        std::vector<std::string> e = {"WAYLAND_DISPLAY=" + phoc_.Socket()};
        if (display) e.push_back("PELMORA_DISPLAY=real");
        if (taskbar) e.push_back("PELMORA_TASKBAR=real");
        return e;
    }
    void ExpectAsAtTheStart() const {
        EXPECT_EQ(phoc_.Transform(), HeadlessPhoc::kStartTransform);
        EXPECT_EQ(phoc_.Screenshot(Record("after.png")), std::make_pair(720, 480));
    }

    HeadlessPhoc phoc_;
};

class EachLaunchModeOnPhoc : public OnPhoc, public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(EachLaunchModeOnPhoc, TurnsTheOutputWhileTheViewerRunsAndTheEndPutsItBack) {
    Mode(GetParam().mode);
    Viewer(Records());
    const Ended ended = Launch(Real(true, false));
    ASSERT_TRUE(ended.finished);
    EXPECT_EQ(ended.exitCode, 0) << ended.errors;
    EXPECT_EQ(ended.errors, "");
    EXPECT_EQ(SeenTransform(), GetParam().transform);
    EXPECT_EQ(PngSize(Record("during.png")), std::make_pair(GetParam().width, GetParam().height));
    ExpectAsAtTheStart();
    EXPECT_TRUE(PutBackFiles().empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, EachLaunchModeOnPhoc,
                         ::testing::Values(LaunchCase{"Portrait", 0, "90", 480, 720},
                                           LaunchCase{"Landscape", 2, "normal", 720, 480}),
                         [](const auto& row) { return std::string(row.param.name); });

// The default mode does not connect; the taskbar switch alone turns nothing, and a panel there
// is not hidden (no client can hide another's through the protocol): neither leaves a file.
struct UntouchedCase {
    const char* name;
    bool taskbar;
};

class UntouchedOnPhoc : public OnPhoc, public ::testing::WithParamInterface<UntouchedCase> {};

TEST_P(UntouchedOnPhoc, TheOutputStaysAsItIsAndTheViewerRuns) {
    Mode(0);
    Viewer(Records());
    const Ended ended = Launch(Real(false, GetParam().taskbar));
    ASSERT_TRUE(ended.finished);
    EXPECT_EQ(ended.exitCode, 0) << ended.errors;
    EXPECT_EQ(ended.errors, GetParam().taskbar ? "pelmora: the desktop's panel could not be hidden; it stays shown\n" : "");
    EXPECT_EQ(SeenTransform(), HeadlessPhoc::kStartTransform);
    EXPECT_EQ(PngSize(Record("during.png")), std::make_pair(720, 480));
    ExpectAsAtTheStart();
    EXPECT_TRUE(PutBackFiles().empty());
}

INSTANTIATE_TEST_SUITE_P(Switches, UntouchedOnPhoc,
                         ::testing::Values(UntouchedCase{"Default", false}, UntouchedCase{"TaskbarOnly", true}),
                         [](const auto& row) { return std::string(row.param.name); });

class AnEndOnPhoc : public OnPhoc, public ::testing::WithParamInterface<int> {};

TEST_P(AnEndOnPhoc, PutsTheOutputBack) {
    Mode(0);
    Viewer(Records(), "kill -" + std::to_string(GetParam()) + " $PPID");
    const Ended ended = Launch(Real(true, false));
    ASSERT_TRUE(ended.finished);
    EXPECT_EQ(ended.signal, GetParam()) << ended.errors;
    EXPECT_EQ(SeenTransform(), "90");
    ExpectAsAtTheStart();
    EXPECT_TRUE(PutBackFiles().empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, AnEndOnPhoc, ::testing::Values(SIGTERM, SIGSEGV),
                         [](const auto& row) {
                             return std::string(row.param == SIGTERM ? "Term" : "SegmentationFault");
                         });

// A launcher killed while the viewer runs: its helper puts the output back. Killed with its
// helper, it leaves the output turned and its put-back file, whose recipe pelmora-shell
// --put-back and the next launcher's start carry out.
TEST_F(OnPhoc, AKilledLaunchersHelperPutsTheOutputBack) {
    Mode(0);
    Viewer(Records(), "kill -KILL $PPID");
    const Ended ended = Launch(Real(true, false));
    ASSERT_TRUE(ended.finished);
    ASSERT_EQ(ended.signal, SIGKILL);
    EXPECT_EQ(SeenTransform(), "90");
    EXPECT_TRUE(Eventually([&] {
        return phoc_.Transform() == HeadlessPhoc::kStartTransform && PutBackFiles().empty();
    }));
    ExpectAsAtTheStart();
}

class AKilledLauncherOnPhoc : public OnPhoc {
protected:
    void KillDuringTheViewer() {
        Mode(0);
        Viewer(Records(), KillHelper() + "\nkill -KILL $PPID");
        const Ended ended = Launch(Real(true, false));
        ASSERT_TRUE(ended.finished);
        ASSERT_EQ(ended.signal, SIGKILL);
        EXPECT_EQ(phoc_.Transform(), "90");
        ASSERT_EQ(PutBackFiles().size(), 1u);
    }
};

TEST_F(AKilledLauncherOnPhoc, IsPutBackByPelmoraShellPutBack) {
    KillDuringTheViewer();
    const Ended shell = WaitFor(Start({PELMORA_SHELL, "--put-back"}, {"XDG_RUNTIME_DIR=" + runtime_.string()},
                                      Record("shell.out")),
                                Record("shell.out"));
    EXPECT_EQ(shell.exitCode, 0) << shell.errors;
    EXPECT_NE(shell.errors.find(" PUT_BACK process="), std::string::npos) << shell.errors;
    ExpectAsAtTheStart();
    EXPECT_TRUE(PutBackFiles().empty());
}

TEST_F(AKilledLauncherOnPhoc, IsPutBackByTheNextLaunchersStart) {
    KillDuringTheViewer();
    EndViewer();
    Viewer(Records());
    const Ended next = Launch(Real(false, true));
    ASSERT_TRUE(next.finished);
    EXPECT_EQ(next.exitCode, 0);
    EXPECT_NE(next.errors.find("pelmora: put back what launcher "), std::string::npos) << next.errors;
    EXPECT_EQ(SeenTransform(), HeadlessPhoc::kStartTransform);
    ExpectAsAtTheStart();
    EXPECT_TRUE(PutBackFiles().empty());
}

// Sway reached through its Wayland socket alone: its protocol offers no enabled output, which
// is said, and the launcher goes on as on a device whose display driver does not answer.
TEST_F(OnSway, ItsWaylandSocketAloneIsRefusedAndTheViewerStillRuns) {
    std::string socket;
    for (const auto& entry : fs::directory_iterator(sway_.Runtime())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("wayland-") && !name.ends_with(".lock")) socket = entry.path().string();
    }
    ASSERT_FALSE(socket.empty());
    Mode(0);
    Viewer(Records());
    const Ended ended = Launch({"WAYLAND_DISPLAY=" + socket, "PELMORA_DISPLAY=real"});
    ASSERT_TRUE(ended.finished);
    EXPECT_EQ(ended.exitCode, 0);
    EXPECT_NE(ended.errors.find("the Wayland compositor has no enabled output"), std::string::npos) << ended.errors;
    EXPECT_TRUE(fs::exists(Record("outputs.json")));  // the viewer ran
    EXPECT_NE(Trace().find("\"op\":\"display.change\",\"flags\":2,\"fields\":16777216,\"orientation\":0,\"result\":-1"),
              std::string::npos);
    ExpectAsAtTheStart();
}

}  // namespace
