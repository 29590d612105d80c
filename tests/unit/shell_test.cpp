// The shell's taskbar and event queue on the fake: the lookups and handles each operation keeps,
// the records' bytes, and the lazy open of the queue.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/events.h"
#include "platform/fake/fake_backend.h"
#include "platform/records.h"
#include "shell/shell.h"
#include "tests/support/shell_handles.h"

namespace {

namespace ev = platform::events;
using platform::Event;
using Bytes = std::vector<std::uint8_t>;

// A fresh process: no handle kept yet.
class ShellTest : public ::testing::Test {
protected:
    ShellTest() { ForgetShellHandles(); }
    ~ShellTest() override { ForgetShellHandles(); }

    platform::FakePlatform fake;
};

// --- Taskbar -----------------------------------------------------------------------------------

class HidingAndShowingTheTaskbar : public ShellTest {
protected:
    Event Find(platform::WindowHandle result) const {
        return ev::WindowFind(TASKBAR_CLASS_NAME, nullptr, result);
    }
    bool Visible(platform::WindowHandle w) { return fake->WindowAt(w)->visible; }
};

TEST_F(HidingAndShowingTheTaskbar, EachLooksUpOnceAndThenKeepsItsHandle) {
    const platform::WindowHandle taskbar = fake->CreateForeign(u"CTaskBar", true);

    EXPECT_EQ(HideTaskbar(), 1);  // the show-window service's result: it was visible
    EXPECT_FALSE(Visible(taskbar));
    EXPECT_EQ(ShowTaskbar(), 0);  // it was hidden
    EXPECT_TRUE(Visible(taskbar));
    EXPECT_EQ(ShowTaskbar(), 1);
    EXPECT_EQ(HideTaskbar(), 1);

    // Showing makes a lookup of its own; neither looks up again once it has a handle.
    EXPECT_EQ(fake.calls, (std::vector<Event>{
                               Find(taskbar), ev::WindowShow(taskbar, platform::SW_HIDE, 1),
                               Find(taskbar), ev::WindowShow(taskbar, platform::SW_SHOW, 0),
                               ev::WindowShow(taskbar, platform::SW_SHOW, 1),
                               ev::WindowShow(taskbar, platform::SW_HIDE, 1)}));
}

TEST_F(HidingAndShowingTheTaskbar, KeepsSeparateHandlesEvenWhenTheWindowHasGone) {
    const platform::WindowHandle first = fake->CreateForeign(u"CTaskBar", true);
    HideTaskbar();
    // The shell replaces its taskbar: hiding keeps the old handle, showing finds the new one.
    fake->WindowDestroy(first);
    const platform::WindowHandle second = fake->CreateForeign(u"CTaskBar", false);
    fake.calls.clear();

    EXPECT_EQ(ShowTaskbar(), 0);
    EXPECT_TRUE(Visible(second));
    EXPECT_EQ(HideTaskbar(), 0);  // no such window any more
    EXPECT_TRUE(Visible(second));

    EXPECT_EQ(fake.calls,
              (std::vector<Event>{Find(second), ev::WindowShow(second, platform::SW_SHOW, 0),
                                  ev::WindowShow(first, platform::SW_HIDE, 0)}));
}

TEST_F(HidingAndShowingTheTaskbar, LooksAgainWhileNoTaskbarWasFound) {
    EXPECT_EQ(HideTaskbar(), 0);
    EXPECT_EQ(HideTaskbar(), 0);
    const platform::WindowHandle taskbar = fake->CreateForeign(u"CTaskBar", false);
    EXPECT_EQ(ShowTaskbar(), 0);
    EXPECT_TRUE(Visible(taskbar));

    EXPECT_EQ(fake.calls,
              (std::vector<Event>{Find(0), Find(0), Find(taskbar),
                                  ev::WindowShow(taskbar, platform::SW_SHOW, 0)}));
}

// --- Queue -------------------------------------------------------------------------------------

class WritingToTheShellQueue : public ShellTest {
protected:
    static constexpr platform::Handle kQueue = 0x77;

    // 232 zero bytes with the code in bytes 0-3 and the window in bytes 4-7, little-endian.
    static Bytes Record(std::uint32_t code, std::uint32_t window) {
        Bytes b(232, 0);
        for (int i = 0; i < 4; ++i) {
            b[i] = static_cast<std::uint8_t>(code >> (8 * i));
            b[4 + i] = static_cast<std::uint8_t>(window >> (8 * i));
        }
        return b;
    }
    static Event Open(platform::Handle result) {
        return ev::QueueOpen(ASK_SHELL_QUEUE_NAME, platform::MsgQueueOptions{20, 2, 16, 232, 0},
                             result);
    }
    static Event Write(std::uint32_t code, std::uint32_t window, int result = 1) {
        return ev::QueueWrite(kQueue, 232, code, window, 0, 0, result);
    }
    static Event Debug() {
        return ev::DebugOutput(u"Cannot open Apps Ask Shell Event message queue!\n");
    }
};

TEST_F(WritingToTheShellQueue, OpensOnceAndWritesWholeZeroedRecords) {
    fake->queueOpenResults = {kQueue};
    // Every byte of the handle differs, so a byte out of place shows.
    EXPECT_EQ(SendAskShellAppWindow(0x12345678), 1);
    EXPECT_EQ(SendAskShellAppLeaving(), 1);

    EXPECT_EQ(fake.calls, (std::vector<Event>{Open(kQueue), Write(10, 0x12345678), Write(11, 0)}));
    // The record with code 11 carries nothing of the one before it.
    EXPECT_EQ(fake->queueWrites, (std::vector<Bytes>{Record(10, 0x12345678), Record(11, 0)}));
}

TEST_F(WritingToTheShellQueue, TriesToOpenAgainAfterEachFailure) {
    fake->queueOpenResults = {0, 0, kQueue};
    EXPECT_EQ(SendAskShellAppWindow(0x10010), 0);
    EXPECT_EQ(SendAskShellAppLeaving(), 0);
    EXPECT_EQ(SendAskShellAppLeaving(), 1);
    EXPECT_EQ(SendAskShellAppLeaving(), 1);

    EXPECT_EQ(fake.calls, (std::vector<Event>{Open(0), Debug(), Open(0), Debug(), Open(kQueue),
                                               Write(11, 0), Write(11, 0)}));
    EXPECT_EQ(fake->debugLines,
              (std::vector<std::u16string>{u"Cannot open Apps Ask Shell Event message queue!\n",
                                           u"Cannot open Apps Ask Shell Event message queue!\n"}));
    // The records of the failed opens are lost.
    EXPECT_EQ(fake->queueWrites, (std::vector<Bytes>{Record(11, 0), Record(11, 0)}));
}

TEST_F(WritingToTheShellQueue, WritesNothingForANullWindow) {
    EXPECT_EQ(SendAskShellAppWindow(0), 0);
    EXPECT_EQ(fake.calls, std::vector<Event>{});
}

TEST_F(WritingToTheShellQueue, LosesARecordTheQueueRefuses) {
    fake->queueOpenResults = {kQueue};
    fake->queueWriteResults = {0, 1};
    EXPECT_EQ(SendAskShellAppWindow(0x10010), 0);
    // The next record is written alone: the refused one is not tried again.
    EXPECT_EQ(SendAskShellAppLeaving(), 1);
    EXPECT_EQ(fake.calls,
              (std::vector<Event>{Open(kQueue), Write(10, 0x10010, 0), Write(11, 0)}));
    EXPECT_EQ(fake->queueWrites, std::vector<Bytes>{Record(11, 0)});
}

TEST_F(WritingToTheShellQueue, PassesOnTheWriteResultButAnswersOneOrZero) {
    fake->queueOpenResults = {kQueue};
    fake->queueWriteResults = {7, 7};
    platform::AskShellRecord record{};
    record.code = ASK_SHELL_APP_LEAVING;
    EXPECT_EQ(SendAskShell(record), 7);
    EXPECT_EQ(SendAskShellAppLeaving(), 1);
}

}  // namespace
