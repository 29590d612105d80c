// The host's window services: windows and their messages in the in-process window system (the
// shell's taskbar: taskbar_test.cpp).
#include <gtest/gtest.h>

#include <unistd.h>

#include <iterator>
#include <set>
#include <vector>

#include "tests/host/host_test_support.h"
#include "platform/seam.h"

namespace {

// Installs a host backend of its own for one test.
class HostWindows : public ::testing::Test {
protected:
    host_test::InstalledHost host;
};

struct Seen {
    std::uint32_t message;
    std::uint32_t wParam;
    bool operator==(const Seen&) const = default;
};
std::vector<Seen> g_seen;

std::intptr_t Record(platform::WindowHandle, std::uint32_t message, std::uint32_t wParam,
                     std::int32_t) {
    g_seen.push_back({message, wParam});
    return static_cast<std::intptr_t>(wParam) * 2;
}

TEST_F(HostWindows, ServesSentMessagesAtOncePostedOnesInOrderAndTheQuitMessageLast) {
    g_seen.clear();
    ASSERT_EQ(platform::WindowRegisterClass({u"Probe", platform::CS_DBLCLKS, &Record}), 1);
    const platform::WindowHandle w =
        platform::WindowCreate(0, u"Probe", nullptr, 0, 0, 0, 480, 720, 0, 0);
    ASSERT_NE(w, 0u);
    EXPECT_EQ(platform::WindowFind(u"Probe", nullptr), w);
    platform::Rect client{};
    ASSERT_EQ(platform::WindowClientRect(w, &client), 1);
    EXPECT_EQ(client.right, 480);
    EXPECT_EQ(client.bottom, 720);

    EXPECT_EQ(platform::MessagePost(w, 0x8001, 1, 0), 1);
    platform::QuitPost(3);
    EXPECT_EQ(platform::MessagePost(w, 0x8001, 2, 0), 1);
    EXPECT_EQ(platform::MessageSend(w, 0x8002, 21, 0), 42);
    EXPECT_EQ(g_seen, (std::vector<Seen>{{0x8002, 21}}));

    platform::Message m{};
    std::vector<Seen> got;
    int result = 0;
    while ((result = platform::MessageGet(&m)) == 1) {
        got.push_back({m.message, m.wParam});
        platform::MessageDispatch(m);
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(m.message, platform::WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_EQ(got, (std::vector<Seen>{{0x8001, 1}, {0x8001, 2}}));

    EXPECT_EQ(platform::WindowDestroy(w), 1);
    EXPECT_EQ(platform::WindowFind(u"Probe", nullptr), 0u);
    EXPECT_EQ(g_seen.back(), (Seen{platform::WM_NCDESTROY, 0}));
}

// Each handle carries this process's id and a number of its own; a number is handed out again
// only once its window is gone, and no more windows are made than there are numbers.
TEST_F(HostWindows, NamesEachWindowByThisProcessAndANumberOfItsOwn) {
    const auto process = static_cast<std::uint32_t>(::getpid());
    ASSERT_EQ(platform::WindowRegisterClass({u"Many", 0, &Record}), 1);
    const platform::WindowHandle taskbar = platform::WindowFind(u"CTaskBar", nullptr);
    EXPECT_EQ(platform::ProcessOfHostWindow(taskbar), process);
    std::set<platform::WindowHandle> live = {taskbar};
    for (std::uint32_t made = 0; made < 2 * platform::kHostWindowNumbers; ++made) {
        const platform::WindowHandle w =
            platform::WindowCreate(0, u"Many", nullptr, 0, 0, 0, 10, 10, 0, 0);
        if (w == 0) break;
        ASSERT_EQ(platform::ProcessOfHostWindow(w), process) << w;
        ASSERT_TRUE(live.insert(w).second) << "handed out twice: " << w;
    }
    EXPECT_EQ(live.size(), platform::kHostWindowNumbers);

    const platform::WindowHandle gone = *std::next(live.begin(), 500);
    ASSERT_EQ(platform::WindowDestroy(gone), 1);
    EXPECT_EQ(platform::WindowCreate(0, u"Many", nullptr, 0, 0, 0, 10, 10, 0, 0), gone);
    EXPECT_EQ(platform::WindowCreate(0, u"Many", nullptr, 0, 0, 0, 10, 10, 0, 0), 0u);
}

TEST_F(HostWindows, GivesEachRegisteredNameOneNumber) {
    const std::uint32_t mKey = platform::MessageRegister(u"ShellNotifyMsg/ClickMKey");
    EXPECT_GE(mKey, 0xC000u);
    EXPECT_EQ(platform::MessageRegister(u"ShellNotifyMsg/ClickMKey"), mKey);
    EXPECT_NE(platform::MessageRegister(u"Another"), mKey);
}

}  // namespace
