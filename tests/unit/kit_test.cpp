// The UI kit on the fake: the process entry and its loop, the application's registration, and
// the window base's create, show, element area, M-key answer and destruction.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/events.h"
#include "platform/fake/fake_backend.h"
#include "kit/mz_app.h"
#include "kit/mz_wnd.h"
#include "platform/seam.h"
#include "tests/unit/launcher_calls.h"

namespace {

namespace ev = platform::events;
using platform::Event;
using platform::WindowHandle;

constexpr std::uint32_t kMKey = 0xC000;  // the fake's first registered message number
// Posted to window 0, where dispatching it yields 0; the first parameter, 1 or 2, tells the posts
// apart in the trace.
constexpr std::uint32_t kAppMessage = 0x8001;

// An application whose steps leave marks in the trace, so that one sequence shows their order.
class MarkingApp : public CMzApp {
public:
    int Init() override {
        ++inits;
        // The mark comes before the steps, so whatever they call is recorded behind "init" and can
        // be told from what the entry did earlier.
        platform::DebugOutput(u"init");
        for (const auto& step : initSteps) step();
        return initResult;
    }
    void Done() override {
        ++cleanUps;
        platform::DebugOutput(u"done");
    }

    int initResult = 1;
    // Plain function pointers, so a lambda used as a step cannot capture and has to work through
    // the platform calls.
    std::vector<void (*)()> initSteps;
    int inits = 0;
    int cleanUps = 0;
};

class EnteringTheKit : public ::testing::Test {
protected:
    platform::FakePlatform fake;
};

// The entry looks for an application before anything else: without one not even the M-key message
// is registered.
TEST_F(EnteringTheKit, ReturnsMinusOneAndCallsNothingWithoutAnApplication) {
    EXPECT_EQ(MzKitEntry(), -1);
    EXPECT_EQ(fake.calls, std::vector<Event>{});
}

TEST_F(EnteringTheKit, FindsTheApplicationOnlyWhileItLives) {
    {
        // Constructing the application is what registers it, and the end of this block takes the
        // registration back. The entry called afterwards finds nothing and returns -1, the same
        // result as if there had never been one.
        MarkingApp app;
        EXPECT_EQ(CMzApp::Registered(), &app);
    }
    EXPECT_EQ(CMzApp::Registered(), nullptr);
    EXPECT_EQ(MzKitEntry(), -1);
}

TEST_F(EnteringTheKit, SkipsTheLoopWhenInitFailsAndStillCleansUp) {
    MarkingApp app;
    app.initResult = 0;
    // Leaves a message waiting, so that a loop which ran in spite of the failed Init would show up
    // as a retrieval in the trace.
    app.initSteps = {[] { platform::MessagePost(0, kAppMessage, 1, 0); }};
    EXPECT_EQ(MzKitEntry(), -1);
    // The M-key message is registered before Init, and Done follows directly on the failed Init
    // with no MessageGet between them.
    EXPECT_EQ(fake.calls,
              (std::vector<Event>{ev::MessageRegister(MZ_MKEY_MESSAGE_NAME, kMKey),
                                  ev::DebugOutput(u"init"),
                                  ev::MessagePost(0, kAppMessage, 1, 0, 1),
                                  ev::DebugOutput(u"done")}));
    EXPECT_EQ(app.inits, 1);
    EXPECT_EQ(app.cleanUps, 1);
    EXPECT_EQ(fake->QueuedCount(), 1u);  // never retrieved
}

TEST_F(EnteringTheKit, RunsInitOnceThenServesPostedMessagesInOrderUntilTheQuitMessage) {
    MarkingApp app;
    // The quit message is posted between the two: it is retrieved only when the queue is empty.
    app.initSteps = {[] { platform::MessagePost(0, kAppMessage, 1, 0); },
                     [] { platform::QuitPost(7); },
                     [] { platform::MessagePost(0, kAppMessage, 2, 0); }};
    EXPECT_EQ(MzKitEntry(), 7);
    // The quit message ends the loop: its MessageGet gives 0, it is not dispatched, and its
    // parameter 7 becomes the result of the entry. Done runs after that, once.
    EXPECT_EQ(fake.calls,
              (std::vector<Event>{ev::MessageRegister(MZ_MKEY_MESSAGE_NAME, kMKey),
                                  ev::DebugOutput(u"init"),
                                  ev::MessagePost(0, kAppMessage, 1, 0, 1),
                                  ev::QuitPost(7),
                                  ev::MessagePost(0, kAppMessage, 2, 0, 1),
                                  ev::MessageGet(0, kAppMessage, 1, 0, 1),
                                  ev::MessageDispatch(0, kAppMessage, 1, 0, 0),
                                  ev::MessageGet(0, kAppMessage, 2, 0, 1),
                                  ev::MessageDispatch(0, kAppMessage, 2, 0, 0),
                                  ev::MessageGet(0, platform::WM_QUIT, 7, 0, 0),
                                  ev::DebugOutput(u"done")}));
    EXPECT_EQ(app.inits, 1);
    EXPECT_EQ(app.cleanUps, 1);
}

// A kit window that counts what reaches its handlers.
class CountingWnd : public CMzWnd {
public:
    const char16_t* GetWindowClassName() override { return u"CountingWnd"; }
    int OnWindowInit() override {
        // The base's step has to run, since it reads the client rectangle for the element area.
        // Its failure wins; only after its success does initResult decide, which lets a test play
        // a window that refuses.
        const int base = InitWindowBase();
        return base != 0 ? initResult : 0;
    }
    void OnMouseMove(std::uint32_t, std::int32_t, std::int32_t) override { ++moves; }
    void OnSize(std::int32_t width, std::int32_t) override {
        // Takes the element area's width at the moment of the call, so a test can tell whether the
        // area was resized before or after this handler.
        areaWidthAtSize = ElementArea().Width();
        lastSizeWidth = width;
    }
    int GetMKeyAnswer() override { return mKeyAnswer; }

    int initResult = 1;
    int moves = 0;
    // No width can be -1, so a handler that was not called is told apart from one that received 0.
    std::int32_t areaWidthAtSize = -1;
    std::int32_t lastSizeWidth = -1;
    int mKeyAnswer = 0;
};

class CreatingAKitWindow : public ::testing::Test {
protected:
    platform::FakePlatform fake;
    CountingWnd wnd;
};

TEST_F(CreatingAKitWindow, RegistersCreatesTakesTheStyleAgainAndInitialises) {
    EXPECT_EQ(wnd.Create(10, 20, 300, 400), 1);
    const WindowHandle h = wnd.m_hWnd;
    ASSERT_NE(h, 0u);
    // A send is recorded when it returns, with its result, so the client rectangle read during
    // WM_INITDIALOG stands before it. The style is set again straight after the creation, here
    // from 0 to 0, and the 300 by 400 rectangle becomes the element area.
    EXPECT_EQ(fake.calls,
              (std::vector<Event>{
                  ev::WindowRegisterClass(u"CountingWnd", platform::CS_DBLCLKS, 1),
                  ev::WindowCreate(u"CountingWnd", 10, 20, 300, 400, 0, 0, 0, 0, h),
                  ev::WindowSetStyle(h, 0, 0),
                  ev::WindowClientRect(h, 1, 300, 400),
                  ev::MessageSend(h, platform::WM_INITDIALOG, 0, 0, 1)}));
    EXPECT_EQ(platform::WindowFind(u"CountingWnd", nullptr), h);
    EXPECT_EQ(wnd.ElementArea().Width(), 300);
    EXPECT_EQ(wnd.ElementArea().Height(), 400);
}

struct StyleCase {
    const char* name;
    std::uint32_t style;
    bool takenAgain;
};
void PrintTo(const StyleCase& c, std::ostream* os) { *os << c.name; }

class TakingTheStyleAgain : public ::testing::TestWithParam<StyleCase> {
protected:
    platform::FakePlatform fake;
    CountingWnd wnd;
};

// WS_CAPTION consists of two bits, 0x00800000 and 0x00400000, and either one alone is enough to
// skip the step. The popup style 0x80000000 shares neither, so it is set again, to the value it
// already has.
TEST_P(TakingTheStyleAgain, OnlyWhenNoCaptionBitIsSet) {
    const StyleCase& c = GetParam();
    EXPECT_EQ(wnd.Create(0, 0, 480, 720, 0, 0, c.style, 0), 1);
    const auto setStyle = fake.Calls("window.setStyle");
    EXPECT_EQ(setStyle, c.takenAgain
                            ? std::vector<Event>{ev::WindowSetStyle(wnd.m_hWnd, c.style, c.style)}
                            : std::vector<Event>{});
}

INSTANTIATE_TEST_SUITE_P(
    Styles, TakingTheStyleAgain,
    ::testing::Values(StyleCase{"None", 0, true}, StyleCase{"Popup", 0x80000000, true},
                      StyleCase{"Caption", platform::WS_CAPTION, false},
                      StyleCase{"BorderBitOfTheCaption", 0x00800000, false},
                      StyleCase{"DialogFrameBitOfTheCaption", 0x00400000, false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(CreatingAKitWindow, FailsWithoutAWindowAndSendsNothing) {
    // The creation then gives handle 0. The class is registered by that time, but the style and
    // the initialisation message are left out because there is no window to receive them.
    fake->failWindowCreate = true;
    EXPECT_EQ(wnd.Create(0, 0, 480, 720), 0);
    EXPECT_EQ(wnd.m_hWnd, 0u);
    EXPECT_EQ(fake.calls,
              (std::vector<Event>{
                  ev::WindowRegisterClass(u"CountingWnd", platform::CS_DBLCLKS, 1),
                  ev::WindowCreate(u"CountingWnd", 0, 0, 480, 720, 0, 0, 0, 0, 0)}));
}

TEST_F(CreatingAKitWindow, FailsWhenTheWindowRefusesItsInitialisationButKeepsTheWindow) {
    wnd.initResult = 0;
    EXPECT_EQ(wnd.Create(0, 0, 480, 720), 0);
    // A handle that is not 0 is therefore no proof of success; a caller has to go by the result of
    // Create. The window lasts until the object's own end.
    EXPECT_NE(wnd.m_hWnd, 0u);
    EXPECT_EQ(fake.calls.back(), ev::MessageSend(wnd.m_hWnd, platform::WM_INITDIALOG, 0, 0, 0));
}

TEST_F(CreatingAKitWindow, ResizesTheElementAreaBeforeTheWindowHearsOfTheSize) {
    ASSERT_EQ(wnd.Create(0, 0, 480, 720), 1);
    // Width and height change places, so an area still at its old size would give 480 in the
    // handler instead of 720.
    platform::WindowSetPos(wnd.m_hWnd, wnd.m_hWnd, 0, 0, 720, 480, 0);
    EXPECT_EQ(wnd.lastSizeWidth, 720);
    EXPECT_EQ(wnd.areaWidthAtSize, 720);
    EXPECT_EQ(wnd.ElementArea().Height(), 480);
}

TEST_F(CreatingAKitWindow, HandsPointerMovesOnOnlyWhenThePointChanged) {
    ASSERT_EQ(wnd.Create(0, 0, 480, 720), 1);
    // The low 16 bits hold x and the high 16 bits y: the points are (5,5) twice and then (6,5)
    // twice. The first of each pair is handed on, the repetition is not, which makes two moves.
    for (const std::int32_t point : {5 | (5 << 16), 5 | (5 << 16), 6 | (5 << 16), 6 | (5 << 16)}) {
        platform::MessageSend(wnd.m_hWnd, platform::WM_MOUSEMOVE, 0, point);
    }
    EXPECT_EQ(wnd.moves, 2);
}

class ShowingAKitWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(wnd.Create(0, 0, 480, 720), 1);
        h = wnd.m_hWnd;
        // Drops the calls of the creation, so that the traces below hold only what Show does.
        fake.calls.clear();
    }

    platform::FakePlatform fake;
    CountingWnd wnd;
    WindowHandle h = 0;
};

TEST_F(ShowingAKitWindow, ShowsTellsTheWindowAndBringsItToTheTop) {
    wnd.Show(1, 1);
    // The window's default handling is recorded before the send that caused it, because the send
    // is written down on its return. Bringing the window to the top comes last, when it is already
    // visible.
    EXPECT_EQ(fake.calls,
              (std::vector<Event>{ev::WindowShow(h, platform::SW_SHOW, 0),
                                  ev::MessageDefault(h, platform::WM_SHOWWINDOW, 1, 0, 0),
                                  ev::MessageSend(h, platform::WM_SHOWWINDOW, 1, 0, 0),
                                  ev::WindowBringToTop(h)}));
    EXPECT_TRUE(fake->WindowAt(h)->visible);
}

TEST_F(ShowingAKitWindow, HidesWithTheFirstFlagZeroWhateverTheSecond) {
    // With the second flag 0 the window is shown but not raised. It also makes the window visible,
    // so the hiding below records 1 as the earlier state where the first showing recorded 0.
    wnd.Show(1, 0);
    EXPECT_EQ(fake.Calls("window.bringToTop"), std::vector<Event>{});
    fake.calls.clear();
    wnd.Show(0, 1);
    EXPECT_EQ(fake.calls,
              (std::vector<Event>{ev::WindowShow(h, platform::SW_HIDE, 1),
                                  ev::MessageDefault(h, platform::WM_SHOWWINDOW, 0, 0, 0),
                                  ev::MessageSend(h, platform::WM_SHOWWINDOW, 0, 0, 0)}));
    EXPECT_FALSE(fake->WindowAt(h)->visible);
}

// An application that creates a kit window and then receives the shell's M-key notification.
class MKeyApp : public CMzApp {
public:
    int Init() override {
        if (wnd.Create(0, 0, 480, 720) == 0) return 0;
        // Sent from inside Init, so the window answers and the quit message is posted before the
        // loop has begun. Registering the name again yields the number the entry already obtained,
        // which is how the window recognises the message.
        reply = platform::MessageSend(wnd.m_hWnd, platform::MessageRegister(MZ_MKEY_MESSAGE_NAME),
                                      0, 0);
        return 1;
    }

    // A member of the application, so the window outlives Init and is still there while the loop
    // runs.
    CountingWnd wnd;
    std::intptr_t reply = -1;
};

TEST_F(EnteringTheKit, AnswersTheMKeyWithTheWindowsAnswerAndEndsTheLoop) {
    MKeyApp app;
    app.wnd.mKeyAnswer = 7;
    EXPECT_EQ(MzKitEntry(), 0);
    // The answer 7 goes back to the sender only. The exit code is the 0 of the quit message, so
    // the two must not be mixed up.
    EXPECT_EQ(app.reply, 7);
    const WindowHandle h = app.wnd.m_hWnd;
    // The same number for the shell as for the kit, which registered it first.
    EXPECT_EQ(fake.calls.front(), ev::MessageRegister(MZ_MKEY_MESSAGE_NAME, kMKey));
    // The quit is posted while the message is being handled, hence before the send is recorded
    // with its answer. The loop then retrieves the quit message first and ends.
    EXPECT_EQ(launcher_calls::Tail(fake.calls, 4),
              (std::vector<Event>{ev::MessageRegister(MZ_MKEY_MESSAGE_NAME, kMKey),
                                  ev::QuitPost(0),
                                  ev::MessageSend(h, kMKey, 0, 0, 7),
                                  ev::MessageGet(0, platform::WM_QUIT, 0, 0, 0)}));
}

class DestroyingAKitWindow : public ::testing::Test {
protected:
    platform::FakePlatform fake;
};

TEST_F(DestroyingAKitWindow, DestroysTheSystemWindowThatStillExists) {
    // Kept outside the block because the window object, and its m_hWnd with it, is gone when the
    // checks run.
    WindowHandle h = 0;
    {
        CountingWnd wnd;
        ASSERT_EQ(wnd.Create(0, 0, 480, 720), 1);
        h = wnd.m_hWnd;
        // Leaves a message waiting for the window, to see what becomes of it when the window is
        // destroyed.
        platform::MessagePost(h, kAppMessage, 0, 0);
        fake.calls.clear();
    }
    // Destroying sends WM_DESTROY and then WM_NCDESTROY while the window still exists; both reach
    // the default handling before the destruction itself is recorded.
    EXPECT_EQ(fake.calls,
              (std::vector<Event>{ev::MessageDefault(h, platform::WM_DESTROY, 0, 0, 0),
                                  ev::MessageDefault(h, platform::WM_NCDESTROY, 0, 0, 0),
                                  ev::WindowDestroy(h)}));
    EXPECT_EQ(fake->WindowAt(h), nullptr);
    EXPECT_EQ(fake->QueuedCount(), 0u);  // its messages went with it
}

// A window object owns its system window: a copy or a move would leave two objects that each
// destroy it at their end.
static_assert(!std::is_copy_constructible_v<CMzWnd> && !std::is_copy_assignable_v<CMzWnd> &&
              !std::is_move_constructible_v<CMzWnd> && !std::is_move_assignable_v<CMzWnd>);

TEST_F(DestroyingAKitWindow, LeavesAWindowAloneThatIsAlreadyGone) {
    {
        CountingWnd wnd;
        ASSERT_EQ(wnd.Create(0, 0, 480, 720), 1);
        platform::WindowDestroy(wnd.m_hWnd);
        // The object learns of the destruction and resets its handle. Its destructor relies on
        // this: with the old number still in place it would try to destroy the window a second
        // time.
        EXPECT_EQ(wnd.m_hWnd, 0u);
        fake.calls.clear();
    }
    EXPECT_EQ(fake.calls, std::vector<Event>{});
}

}  // namespace
