// The application object on the fake: Init's calls in their order, a whole run through the
// kit's entry, a failed start-up, the M-key and the end of the object.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/pelmora_app.h"
#include "platform/events.h"
#include "platform/fake/fake_backend.h"
#include "kit/mz_app.h"
#include "platform/seam.h"
#include "shell/shell.h"
#include "tests/support/new_launcher_process.h"
#include "tests/support/shell_handles.h"
#include "tests/unit/launcher_calls.h"

namespace {

namespace ev = platform::events;
using platform::Event;
using platform::WindowHandle;

constexpr platform::Handle kQueue = 0x77;
constexpr std::uint32_t kMKey = 0xC000;  // the fake's first registered message number

// Each test stands for a new process: the shell's handles are not yet found, the shell's
// taskbar is visible.
class StartingTheLauncher : public ::testing::Test {
protected:
    std::vector<Event> InitCalls(WindowHandle h) const {
        return {ev::ComInit(0),
                ev::WindowFind(TASKBAR_CLASS_NAME, nullptr, taskbar),
                ev::WindowShow(taskbar, platform::SW_HIDE, 1),
                ev::WindowRegisterClass(u"CPelmoraMainWnd", platform::CS_DBLCLKS, 1),
                ev::WindowCreate(u"CPelmoraMainWnd", 0, 0, 480, 720, 0, 0, 0, 0, h),
                ev::WindowSetStyle(h, 0, 0),
                ev::WindowClientRect(h, 1, 480, 720),
                // Recorded when its call returned: OnWindowInit's post lies inside the send.
                ev::MessagePost(h, platform::UI_COMMAND_MESSAGE, 201, 0, 1),
                ev::MessageSend(h, platform::WM_INITDIALOG, 0, 0, 1),
                ev::WindowShow(h, platform::SW_SHOW, 0),
                ev::MessageDefault(h, platform::WM_SHOWWINDOW, 1, 0, 0),
                ev::MessageSend(h, platform::WM_SHOWWINDOW, 1, 0, 0),
                ev::WindowBringToTop(h),
                ev::QueueOpen(ASK_SHELL_QUEUE_NAME,
                              platform::MsgQueueOptions{20, platform::MSGQUEUE_ALLOW_BROKEN, 16,
                                                        232, 0},
                              kQueue),
                ev::QueueWrite(kQueue, 232, ASK_SHELL_APP_WINDOW, h, 0, 0, 1)};
    }

    bool TaskbarVisible() { return fake->WindowAt(taskbar)->visible; }

    platform::FakePlatform fake;
    pelmora_test::NewLauncherProcess process{*fake, kQueue};
    const WindowHandle taskbar = process.taskbar;
};

TEST_F(StartingTheLauncher, InitHidesTheTaskbarCreatesShowsAndAnnouncesTheWindow) {
    CPelmoraApp app;
    EXPECT_EQ(app.Init(), 1);
    const WindowHandle h = app.m_mainWnd.m_hWnd;
    ASSERT_NE(h, 0u);
    EXPECT_EQ(fake.calls, InitCalls(h));
    EXPECT_FALSE(TaskbarVisible());
    EXPECT_TRUE(fake->WindowAt(h)->visible);
}

TEST_F(StartingTheLauncher, RunsTheLaunchOnlyAfterInitAndEndsWithExitCodeZero) {
    fake->programs = {u"\\Apps\\Launcher\\WT6explr.exe"};
    CPelmoraApp app;
    EXPECT_EQ(MzKitEntry(), 0);
    const WindowHandle h = app.m_mainWnd.m_hWnd;

    std::vector<Event> head = {ev::MessageRegister(MZ_MKEY_MESSAGE_NAME, kMKey)};
    const auto init = InitCalls(h);
    head.insert(head.end(), init.begin(), init.end());
    head.push_back(ev::MessageGet(h, platform::UI_COMMAND_MESSAGE, ID_LAUNCH, 0, 1));
    head.push_back(ev::CommandLineGet(u""));
    ASSERT_GT(fake.calls.size(), head.size());
    EXPECT_EQ(std::vector<Event>(fake.calls.begin(), fake.calls.begin() + head.size()), head);

    std::vector<Event> tail = launcher_calls::Shutdown(h, taskbar, kQueue);
    tail.push_back(ev::MessageDispatch(h, platform::UI_COMMAND_MESSAGE, ID_LAUNCH, 0, 0));
    tail.push_back(ev::MessageGet(0, platform::WM_QUIT, 0, 0, 0));
    EXPECT_EQ(launcher_calls::Tail(fake.calls, tail.size()), tail);

    // Init ran once, and the viewer of the window's default name was started.
    EXPECT_EQ(fake.Calls("com.init").size(), 1u);
    const auto created = fake.Calls("process.create");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].Field("application"),
              platform::TraceValue(u"\\Apps\\Launcher\\WT6explr.exe"));
    EXPECT_TRUE(TaskbarVisible());
}

TEST_F(StartingTheLauncher, LeavesInputThatWaitedThroughTheLaunchUnhandledAfterTheShutdown) {
    fake->programs = {u"\\Apps\\Launcher\\WT6explr.exe"};
    CPelmoraApp app;
    ASSERT_EQ(app.Init(), 1);
    const WindowHandle h = app.m_mainWnd.m_hWnd;
    // The user double-clicks while the launch turns the screen: the input waits in the queue.
    bool clicked = false;
    fake->onDisplayChange = [&](platform::DisplaySettingsRecord&, std::uint32_t) {
        if (!clicked) fake->MessagePost(h, platform::WM_LBUTTONDBLCLK, 0, 0);
        clicked = true;
    };
    EXPECT_EQ(app.Run(), 0);

    // The quit message came before the input: only the launch command was handled, and the
    // screen stays in the portrait the shutdown turned it to.
    EXPECT_EQ(fake.Calls("message.dispatch"),
              std::vector<Event>{ev::MessageDispatch(h, platform::UI_COMMAND_MESSAGE, ID_LAUNCH, 0, 0)});
    EXPECT_EQ(app.m_mainWnd.m_dblClickCount, 0);
    EXPECT_EQ(fake.Calls("display.change").back(),
              ev::DisplayChange(0, platform::DM_DISPLAYORIENTATION, platform::DMDO_90, 0));
    EXPECT_EQ(fake->QueuedCount(), 1u);
}

TEST_F(StartingTheLauncher, ShowsTheTaskbarAgainAndSkipsTheLoopWhenNoWindowCanBeCreated) {
    fake->failWindowCreate = true;
    CPelmoraApp app;
    EXPECT_EQ(MzKitEntry(), -1);
    EXPECT_EQ(fake.calls,
              (std::vector<Event>{
                  ev::MessageRegister(MZ_MKEY_MESSAGE_NAME, kMKey), ev::ComInit(0),
                  ev::WindowFind(TASKBAR_CLASS_NAME, nullptr, taskbar),
                  ev::WindowShow(taskbar, platform::SW_HIDE, 1),
                  ev::WindowRegisterClass(u"CPelmoraMainWnd", platform::CS_DBLCLKS, 1),
                  ev::WindowCreate(u"CPelmoraMainWnd", 0, 0, 480, 720, 0, 0, 0, 0, 0),
                  ev::WindowFind(TASKBAR_CLASS_NAME, nullptr, taskbar),
                  ev::WindowShow(taskbar, platform::SW_SHOW, 0)}));
    EXPECT_TRUE(TaskbarVisible());
}

TEST_F(StartingTheLauncher, ShowsTheTaskbarAgainAndSkipsTheLoopWhenTheWindowBaseFails) {
    fake->failClientRect = true;
    CPelmoraApp app;
    EXPECT_EQ(MzKitEntry(), -1);
    const WindowHandle h = app.m_mainWnd.m_hWnd;
    EXPECT_EQ(launcher_calls::Tail(fake.calls, 4),
              (std::vector<Event>{ev::WindowClientRect(h, 0, 0, 0),
                                  ev::MessageSend(h, platform::WM_INITDIALOG, 0, 0, 0),
                                  ev::WindowFind(TASKBAR_CLASS_NAME, nullptr, taskbar),
                                  ev::WindowShow(taskbar, platform::SW_SHOW, 0)}));
    EXPECT_EQ(fake.Calls("message.get"), std::vector<Event>{});
    EXPECT_EQ(fake.Calls("queue."), std::vector<Event>{});
    EXPECT_TRUE(TaskbarVisible());
}

// The shell's M-key arrives once the launcher is up; the launch command was lost, so nothing but
// the M-key can end the loop.
class LauncherGivenTheMKey : public CPelmoraApp {
public:
    int Init() override {
        const int result = CPelmoraApp::Init();
        platform::MessageSend(m_mainWnd.m_hWnd, platform::MessageRegister(MZ_MKEY_MESSAGE_NAME), 0,
                              0);
        return result;
    }
};

TEST_F(StartingTheLauncher, EndsAtTheMKeyWithoutTheShutdownSequence) {
    fake->messagePostResults = {0};
    LauncherGivenTheMKey app;
    EXPECT_EQ(MzKitEntry(), 0);
    const WindowHandle h = app.m_mainWnd.m_hWnd;

    std::vector<Event> want = {ev::MessageRegister(MZ_MKEY_MESSAGE_NAME, kMKey)};
    auto init = InitCalls(h);
    init[7] = ev::MessagePost(h, platform::UI_COMMAND_MESSAGE, 201, 0, 0);  // the lost command
    want.insert(want.end(), init.begin(), init.end());
    want.insert(want.end(), {ev::MessageRegister(MZ_MKEY_MESSAGE_NAME, kMKey), ev::QuitPost(0),
                             ev::MessageSend(h, kMKey, 0, 0, 0),
                             ev::MessageGet(0, platform::WM_QUIT, 0, 0, 0)});
    EXPECT_EQ(fake.calls, want);
    EXPECT_FALSE(TaskbarVisible());  // the taskbar stays as the launcher left it
}

TEST_F(StartingTheLauncher, DestroysTheWindowAndTheRegistrationWithTheApplication) {
    WindowHandle h = 0;
    {
        CPelmoraApp app;
        EXPECT_EQ(CMzApp::Registered(), &app);
        ASSERT_EQ(app.Init(), 1);
        h = app.m_mainWnd.m_hWnd;
        fake.calls.clear();
    }
    EXPECT_EQ(fake.calls,
              (std::vector<Event>{ev::MessageDefault(h, platform::WM_DESTROY, 0, 0, 0),
                                  ev::MessageDefault(h, platform::WM_NCDESTROY, 0, 0, 0),
                                  ev::WindowDestroy(h)}));
    EXPECT_EQ(fake->WindowAt(h), nullptr);
    EXPECT_EQ(CMzApp::Registered(), nullptr);
}

// A backend that overrides nothing serves nothing: every call gets the neutral failure, and the
// program ends at once, without a window, instead of waiting for a launch that cannot come.
TEST(OnABackendThatServesNothing, TheLauncherEndsWithoutAWindow) {
    ForgetShellHandles();
    platform::Backend nothing;
    platform::RecordingSink trace;
    {
        const platform::InForce inForce(nothing, &trace);
        CPelmoraApp app;
        EXPECT_EQ(MzKitEntry(), -1);
        EXPECT_EQ(app.m_mainWnd.m_hWnd, 0u);
    }
    EXPECT_EQ(trace.events,
              (std::vector<Event>{
                  ev::MessageRegister(MZ_MKEY_MESSAGE_NAME, 0), ev::ComInit(0),
                  ev::WindowFind(TASKBAR_CLASS_NAME, nullptr, 0),
                  ev::WindowRegisterClass(u"CPelmoraMainWnd", platform::CS_DBLCLKS, 0),
                  ev::WindowCreate(u"CPelmoraMainWnd", 0, 0, 480, 720, 0, 0, 0, 0, 0),
                  ev::WindowFind(TASKBAR_CLASS_NAME, nullptr, 0)}));
    ForgetShellHandles();
}

}  // namespace
