// The launcher window on the fake: its class name, its initialisation, its commands, the exit
// confirmation, the double-click toggle and its Exit button.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/events.h"
#include "platform/fake/fake_backend.h"
#include "platform/seam.h"
#include "shell/shell.h"
#include "tests/support/new_launcher_process.h"
#include "tests/unit/launcher_calls.h"
#include "ui/main_window.h"

namespace {

namespace ev = platform::events;
using platform::Event;
using platform::WindowHandle;

// The tests drive a CPelmoraMainWnd with messages or direct calls and compare the calls that a
// FakePlatform recorded. The creation tests start from nothing; the later ones share
// LauncherWindow, whose set-up clears the record last, so an expected list begins with the action
// under test. A click on the Exit button posts ID_EXIT, its dispatch shows the confirmation, and a
// Yes leads to the shutdown listed in launcher_calls. kQueue is the handle that the process set-up
// is given and that the shutdown's queue write must carry.
constexpr platform::Handle kQueue = 0x77;

// Packs a point the way mouse messages carry it, y in the high half and x in the low: (240, 360)
// gives 0x016800F0. x is not masked, so a negative one would overwrite y.
std::int32_t Point(std::int32_t x, std::int32_t y) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(y) << 16) |
                                     static_cast<std::uint32_t>(x));
}

class InitialisingTheLauncherWindow : public ::testing::Test {
protected:
    platform::FakePlatform fake;
    CPelmoraMainWnd wnd;
};

TEST_F(InitialisingTheLauncherWindow, SetsUpTheExitButtonAndPostsTheLaunchCommand) {
    EXPECT_EQ(wnd.Create(0, 0, 480, 720), 1);
    const WindowHandle h = wnd.m_hWnd;
    // A send is recorded when its handler has returned, so the posted launch command stands before
    // the WM_INITDIALOG entry during which it was made.
    EXPECT_EQ(launcher_calls::Tail(fake.calls, 3),
              (std::vector<Event>{ev::WindowClientRect(h, 1, 480, 720),
                                  ev::MessagePost(h, platform::UI_COMMAND_MESSAGE, ID_LAUNCH, 0, 1),
                                  ev::MessageSend(h, platform::WM_INITDIALOG, 0, 0, 1)}));
    EXPECT_EQ(wnd.m_btnExit.GetButtonType(), 6u);
    EXPECT_EQ(wnd.m_btnExit.GetPosX(), 100);
    EXPECT_EQ(wnd.m_btnExit.GetPosY(), 310);
    EXPECT_EQ(wnd.m_btnExit.GetWidth(), 280);
    EXPECT_EQ(wnd.m_btnExit.GetHeight(), 100);
    EXPECT_EQ(wnd.m_btnExit.GetID(), ID_EXIT);
    EXPECT_EQ(wnd.m_btnExit.GetText(), u"退出");
    EXPECT_EQ(wnd.m_btnExit.GetTextColor(), 0x00FFFFFFu);
    EXPECT_EQ(wnd.ElementArea().Elements(), std::vector<UiWin*>{&wnd.m_btnExit});
    EXPECT_EQ(wnd.m_btnExit.Window(), h);
    EXPECT_EQ(wnd.m_dblClickCount, 0);
    EXPECT_EQ(wnd.m_settings.m_viewerName, u"WT6explr.exe");
    // The launch command is still waiting: a post runs nothing until a message loop fetches and
    // dispatches it.
    EXPECT_EQ(fake->QueuedCount(), 1u);
}

TEST_F(InitialisingTheLauncherWindow, SucceedsWhenTheLaunchCommandIsLost) {
    // The first post is answered with 0 and queues nothing. Creation must report success all the
    // same, so the post's result may not decide it.
    fake->messagePostResults = {0};
    EXPECT_EQ(wnd.Create(0, 0, 480, 720), 1);
    EXPECT_EQ(fake->QueuedCount(), 0u);
}

TEST_F(InitialisingTheLauncherWindow, DoesNothingElseWhenTheWindowBaseFails) {
    // The client area is asked for first. When that fails, initialisation has to stop before the
    // button, the viewer name and the post, and the 0 travels back through WM_INITDIALOG to
    // Create.
    fake->failClientRect = true;
    EXPECT_EQ(wnd.Create(0, 0, 480, 720), 0);
    const WindowHandle h = wnd.m_hWnd;
    EXPECT_EQ(launcher_calls::Tail(fake.calls, 2),
              (std::vector<Event>{ev::WindowClientRect(h, 0, 0, 0),
                                  ev::MessageSend(h, platform::WM_INITDIALOG, 0, 0, 0)}));
    EXPECT_EQ(fake.Calls("message.post"), std::vector<Event>{});
    EXPECT_EQ(fake->QueuedCount(), 0u);
    EXPECT_EQ(wnd.m_btnExit.GetID(), 0u);
    EXPECT_EQ(wnd.m_btnExit.GetText(), u"");
    EXPECT_EQ(wnd.m_btnExit.GetWidth(), 0);
    EXPECT_EQ(wnd.ElementArea().Elements(), std::vector<UiWin*>{});
    EXPECT_EQ(wnd.m_settings.m_viewerName, u"");
}

// The window as start-up leaves it: created at 480x720 and initialised, the taskbar hidden and
// the shell queue open. The launch command it posted is dropped, so each test drives it alone.
class LauncherWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // One scripted answer covers the single post made during creation; later posts succeed
        // again, as the button tests expect.
        fake->messagePostResults = {0};
        ASSERT_EQ(wnd.Create(0, 0, 480, 720), 1);
        h = wnd.m_hWnd;
        // The shutdown lists expect the taskbar to be shown again and a record written to the
        // shell queue, so both steps must have run before a test starts.
        HideTaskbar();
        SendAskShellAppWindow(h);
        fake.calls.clear();
    }

    std::vector<Event> MessageBox(int answer) const {
        return {ev::MessageBoxShow(h, u"退出程序?", u"Exit", 4, answer)};
    }

    // The orientations that the display changes turned the screen to, in order.
    std::vector<std::int64_t> Orientations() {
        std::vector<std::int64_t> out;
        for (const Event& e : fake.Calls("display.change")) {
            // A turn makes two display changes, a CDS_TEST query and then the real one with flags
            // 0; counting both would list a query as a turn.
            if (e.Field("flags").number == 0) out.push_back(e.Field("orientation").number);
        }
        return out;
    }

    platform::FakePlatform fake;
    // The order of these members matters: process is built from the fake, and taskbar is read from
    // process.
    pelmora_test::NewLauncherProcess process{*fake, kQueue};
    const WindowHandle taskbar = process.taskbar;
    CPelmoraMainWnd wnd;
    WindowHandle h = 0;
};

enum class Outcome { Nothing, ConfirmExit, LaunchThenShutdown };

struct CommandCase {
    const char* name;
    // The low half is the command and the high half is ignored: 0xFFFF0065 ends in 0x65, which is
    // 101, and still asks about exit, while 201 shifted left by 16 has a low half of 0 and does
    // nothing.
    std::uint32_t wParam;
    Outcome outcome;
};
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class HandlingACommand : public LauncherWindow,
                         public ::testing::WithParamInterface<CommandCase> {};

TEST_P(HandlingACommand, ActsOnTheLow16BitsAlone) {
    const CommandCase& c = GetParam();
    platform::MessageSend(h, platform::UI_COMMAND_MESSAGE, c.wParam, Point(240, 360));
    std::vector<Event> calls = fake.calls;
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), ev::MessageSend(h, platform::UI_COMMAND_MESSAGE, c.wParam,
                                            Point(240, 360), 0));
    // Drops the entry of the send itself, which comes last, and leaves what the handler did.
    calls.pop_back();
    switch (c.outcome) {
        case Outcome::Nothing:
            EXPECT_EQ(calls, std::vector<Event>{});
            break;
        case Outcome::ConfirmExit:
            EXPECT_EQ(calls, MessageBox(0));  // the box answers 0: nothing follows
            break;
        case Outcome::LaunchThenShutdown:
            EXPECT_EQ(calls.front(), ev::CommandLineGet(u""));
            EXPECT_EQ(fake.Calls("process.create").size(), 1u);
            // No viewer is installed: the shutdown ends the application with exit code 1.
            EXPECT_EQ(launcher_calls::Tail(calls, 7),
                      launcher_calls::Shutdown(h, taskbar, kQueue, 1));
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, HandlingACommand,
    ::testing::Values(CommandCase{"ExitWithCodeZero", 101, Outcome::ConfirmExit},
                      CommandCase{"ExitWithCodeFive", (5u << 16) | 101, Outcome::ConfirmExit},
                      CommandCase{"ExitWithAllHighBits", 0xFFFF0065, Outcome::ConfirmExit},
                      CommandCase{"Launch", 201, Outcome::LaunchThenShutdown},
                      CommandCase{"LaunchWithACode", (3u << 16) | 201, Outcome::LaunchThenShutdown},
                      CommandCase{"Zero", 0, Outcome::Nothing},
                      CommandCase{"Unknown102", 102, Outcome::Nothing},
                      CommandCase{"Unknown200", 200, Outcome::Nothing},
                      CommandCase{"LaunchInTheHighBitsOnly", 201u << 16, Outcome::Nothing}),
    [](const auto& row) { return std::string(row.param.name); });

struct AnswerCase {
    const char* name;
    int answer;
    bool shutsDown;
};
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class ConfirmingExit : public LauncherWindow, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(ConfirmingExit, ShutsDownOnlyOnYes) {
    const AnswerCase& c = GetParam();
    fake->messageBoxResults = {c.answer};
    wnd.ConfirmExit();
    std::vector<Event> want = MessageBox(c.answer);
    // The shutdown is expected with exit code 0 here, unlike after a launch that started nothing.
    // For 2 and 0 the list keeps the box alone, so a box that gave no answer counts as a No.
    if (c.shutsDown) {
        const auto shutdown = launcher_calls::Shutdown(h, taskbar, kQueue);
        want.insert(want.end(), shutdown.begin(), shutdown.end());
    }
    EXPECT_EQ(fake.calls, want);
}

INSTANTIATE_TEST_SUITE_P(Answers, ConfirmingExit,
                         ::testing::Values(AnswerCase{"Yes", 1, true}, AnswerCase{"No", 2, false},
                                           AnswerCase{"NoAnswer", 0, false}),
                         [](const auto& row) { return std::string(row.param.name); });

struct PlaceCase {
    const char* name;
    std::int32_t x, y;
};
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class DoubleClicking : public LauncherWindow, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(DoubleClicking, TogglesLandscapeAndPortraitWithoutLookingAtTheScreen) {
    const PlaceCase& c = GetParam();
    // Four rounds take the toggle through both directions twice: double-clicks 1 and 3 turn to
    // DMDO_0, which is landscape, and 2 and 4 to DMDO_90. The count starts at 0 in a new window.
    for (int i = 0; i < 4; ++i) {
        platform::MessageSend(h, platform::WM_LBUTTONDBLCLK, 0, Point(c.x, c.y));
    }
    EXPECT_EQ(Orientations(), (std::vector<std::int64_t>{platform::DMDO_0, platform::DMDO_90,
                                                          platform::DMDO_0, platform::DMDO_90}));
    EXPECT_EQ(wnd.m_dblClickCount, 4);
    EXPECT_EQ(fake.Calls("message.post"), std::vector<Event>{});  // no click of the button
}

INSTANTIATE_TEST_SUITE_P(Places, DoubleClicking,
                         ::testing::Values(PlaceCase{"OnTheWindow", 10, 10},
                                           PlaceCase{"OnTheExitButton", 240, 360}),
                         [](const auto& row) { return std::string(row.param.name); });

struct PressCase {
    const char* name;
    std::int32_t downX, downY, upX, upY;
    bool clicks;
};
void PrintTo(const PressCase& c, std::ostream* os) { *os << c.name; }

class PressingTheExitButton : public LauncherWindow,
                              public ::testing::WithParamInterface<PressCase> {};

// The edges follow from position and size: 100 + 280 makes x 380 the first column outside, and 310
// + 100 makes y 410 the first row outside. A press that began elsewhere must not turn into a click
// when released over the button.
TEST_P(PressingTheExitButton, PostsTheExitCommandOnlyWhenPressedAndReleasedInside) {
    const PressCase& c = GetParam();
    platform::MessageSend(h, platform::WM_LBUTTONDOWN, 1, Point(c.downX, c.downY));
    platform::MessageSend(h, platform::WM_LBUTTONUP, 0, Point(c.upX, c.upY));
    // The command carries the point of the release and not of the press, so the row Inside expects
    // (250, 370).
    const std::vector<Event> want =
        c.clicks ? std::vector<Event>{ev::MessagePost(h, platform::UI_COMMAND_MESSAGE, ID_EXIT,
                                                      Point(c.upX, c.upY), 1)}
                 : std::vector<Event>{};
    EXPECT_EQ(fake.Calls("message.post"), want);
    // Holds in the row released outside too: the button-up must end the pressed state wherever it
    // lands, or a later release could count as a click.
    EXPECT_FALSE(wnd.m_btnExit.IsPressed());
}

// The button covers x 100 to 379 and y 310 to 409.
INSTANTIATE_TEST_SUITE_P(
    Presses, PressingTheExitButton,
    ::testing::Values(PressCase{"Inside", 240, 360, 250, 370, true},
                      PressCase{"OnItsFirstAndLastPixels", 100, 310, 379, 409, true},
                      PressCase{"ReleasedOutside", 240, 360, 240, 410, false},
                      PressCase{"PressedOutside", 50, 50, 240, 360, false},
                      PressCase{"JustRightOfIt", 380, 360, 380, 360, false},
                      PressCase{"JustAboveIt", 240, 309, 240, 309, false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(LauncherWindow, AsksBeforeExitingWhenTheExitButtonIsClicked) {
    platform::MessageSend(h, platform::WM_LBUTTONDOWN, 1, Point(240, 360));
    platform::MessageSend(h, platform::WM_LBUTTONUP, 0, Point(240, 360));
    platform::Message m{};
    // The launch command was lost in the set-up, so the exit command is the one message waiting
    // and comes out first.
    ASSERT_EQ(platform::MessageGet(&m), 1);
    fake.calls.clear();
    platform::MessageDispatch(m);
    EXPECT_EQ(fake.calls.front(), MessageBox(0).front());
}

}  // namespace
