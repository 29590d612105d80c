// ApplyDisplayMode on the fake: the query, the layout of the window and its Exit button, the
// change, and what each failure leaves behind.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "platform/events.h"
#include "platform/fake/fake_backend.h"
#include "platform/records.h"
#include "tests/support/display_record.h"
#include "ui/main_window.h"

namespace {

namespace ev = platform::events;
using pelmora_test::DisplayRecord;
using platform::DisplaySettingsRecord;
using platform::Event;

using Box = std::array<std::int32_t, 4>;  // x, y, width, height

bool SameBytes(const DisplaySettingsRecord& a, const DisplaySettingsRecord& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class ApplyingADisplayMode : public ::testing::Test {
protected:
    // A button position that no mode uses, so each display call shows whether it has moved yet.
    static constexpr Box kUnplaced{1, 2, 3, 4};

    void SetUp() override {
        ASSERT_EQ(wnd.Create(0, 0, 480, 720), 1);
        h = wnd.m_hWnd;
        wnd.m_btnExit.SetPos(kUnplaced[0], kUnplaced[1], kUnplaced[2], kUnplaced[3], 0);
        fake->onDisplayChange = [this](DisplaySettingsRecord& record, std::uint32_t) {
            records.push_back(record);
            buttonAtCall.push_back(Button());
        };
        fake.calls.clear();
    }

    Box Button() const {
        const UiButton& b = wnd.m_btnExit;
        return {b.GetPosX(), b.GetPosY(), b.GetWidth(), b.GetHeight()};
    }
    Box Window() {
        const auto* w = fake->WindowAt(h);
        return {w->x, w->y, w->width, w->height};
    }

    std::vector<Event> Query(std::int32_t result = 0) const {
        return {ev::DisplayChange(platform::CDS_TEST, platform::DM_DISPLAYQUERYORIENTATION, 0,
                                  result)};
    }
    // The query, the window placed after itself at the top-left corner, then the change.
    std::vector<Event> FullSequence(std::int32_t width, std::int32_t height,
                                    std::uint32_t rotation, std::int32_t changeResult = 0) const {
        std::vector<Event> e = Query();
        e.push_back(ev::WindowSetPos(h, h, 0, 0, width, height, 0));
        e.push_back(ev::DisplayChange(0, platform::DM_DISPLAYORIENTATION, rotation, changeResult));
        return e;
    }

    platform::FakePlatform fake;
    CPelmoraMainWnd wnd;  // after the fake: its system window goes before the fake does
    platform::WindowHandle h = 0;
    std::vector<DisplaySettingsRecord> records;
    std::vector<Box> buttonAtCall;
};

struct ModeCase {
    const char* name;
    DisplayMode mode;
    std::uint32_t rotation;
    Box window;
    Box button;
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class ApplyingEachDisplayMode : public ApplyingADisplayMode,
                                public ::testing::WithParamInterface<ModeCase> {};

constexpr Box kPortraitWindow{0, 0, 480, 720};
constexpr Box kPortraitButton{100, 310, 280, 100};
constexpr Box kLandscapeWindow{0, 0, 720, 480};
constexpr Box kLandscapeButton{220, 190, 280, 100};

const ModeCase kModes[] = {
    {"Portrait", 0, platform::DMDO_90, kPortraitWindow, kPortraitButton},
    {"PortraitTurned", 1, platform::DMDO_270, kPortraitWindow, kPortraitButton},
    {"Landscape", 2, platform::DMDO_0, kLandscapeWindow, kLandscapeButton},
    {"LandscapeTurned", 3, platform::DMDO_180, kLandscapeWindow, kLandscapeButton},
    {"MinusOneAsPortrait", -1, platform::DMDO_90, kPortraitWindow, kPortraitButton},
    {"MostNegativeAsPortrait", INT_MIN, platform::DMDO_90, kPortraitWindow, kPortraitButton},
};

TEST_P(ApplyingEachDisplayMode, QueriesLaysOutThenTurnsTheScreen) {
    const ModeCase& c = GetParam();
    // Start from the other shape, so that every mode really moves the window.
    platform::WindowSetPos(h, h, 0, 0, c.window[2] == 480 ? 720 : 480,
                           c.window[2] == 480 ? 480 : 720, 0);
    fake.calls.clear();

    wnd.ApplyDisplayMode(c.mode);

    EXPECT_EQ(fake.calls, FullSequence(c.window[2], c.window[3], c.rotation));
    EXPECT_EQ(Window(), c.window);
    EXPECT_EQ(Button(), c.button);
    // The button has moved between the query and the change, not after the change.
    EXPECT_EQ(buttonAtCall, (std::vector<Box>{kUnplaced, c.button}));
    // One record for both calls, zero but for the three fields.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(SameBytes(records[0], DisplayRecord(platform::DM_DISPLAYQUERYORIENTATION, 0)));
    EXPECT_TRUE(SameBytes(records[1], DisplayRecord(platform::DM_DISPLAYORIENTATION, c.rotation)));
}

INSTANTIATE_TEST_SUITE_P(Modes, ApplyingEachDisplayMode, ::testing::ValuesIn(kModes),
                         [](const auto& row) { return std::string(row.param.name); });

class IgnoringAModeOutsideTheTable : public ApplyingADisplayMode,
                                     public ::testing::WithParamInterface<DisplayMode> {};

TEST_P(IgnoringAModeOutsideTheTable, MakesNoCallAtAll) {
    wnd.ApplyDisplayMode(GetParam());
    EXPECT_EQ(fake.calls, std::vector<Event>{});
    EXPECT_EQ(Button(), kUnplaced);
    EXPECT_EQ(Window(), kPortraitWindow);
}

INSTANTIATE_TEST_SUITE_P(Modes, IgnoringAModeOutsideTheTable,
                         ::testing::Values(4, 5, 1000, INT_MAX),
                         [](const auto& row) { return "Mode" + std::to_string(row.param); });

TEST_F(ApplyingADisplayMode, StopsAfterAFailedQuery) {
    fake->displayResults = {-1};
    wnd.ApplyDisplayMode(2);
    EXPECT_EQ(fake.calls, Query(-1));
    EXPECT_EQ(Window(), kPortraitWindow);
    EXPECT_EQ(Button(), kUnplaced);
}

TEST_F(ApplyingADisplayMode, KeepsTheLayoutAndPostsQuitWhenTheChangeFails) {
    fake->displayResults = {platform::DISP_CHANGE_SUCCESSFUL, platform::DISP_CHANGE_BADMODE};
    wnd.ApplyDisplayMode(2);

    std::vector<Event> expected = FullSequence(720, 480, platform::DMDO_0,
                                               platform::DISP_CHANGE_BADMODE);
    expected.push_back(ev::QuitPost(0));
    EXPECT_EQ(fake.calls, expected);
    EXPECT_EQ(Window(), kLandscapeWindow);
    EXPECT_EQ(Button(), kLandscapeButton);
}

TEST_F(ApplyingADisplayMode, QueriesAndTurnsAgainForTheSameMode) {
    wnd.ApplyDisplayMode(2);
    wnd.ApplyDisplayMode(2);
    std::vector<Event> expected = FullSequence(720, 480, platform::DMDO_0);
    const std::vector<Event> once = expected;
    expected.insert(expected.end(), once.begin(), once.end());
    EXPECT_EQ(fake.calls, expected);
}

TEST_F(ApplyingADisplayMode, TurnsWhateverOrientationsTheQueryReports) {
    // A driver that reports no supported orientation in the query's answer is asked all the same;
    // only the change itself can refuse.
    fake->onDisplayChange = [](DisplaySettingsRecord& record, std::uint32_t flags) {
        if (flags == platform::CDS_TEST) record.dmDisplayOrientation = 0;
    };
    wnd.ApplyDisplayMode(0);
    EXPECT_EQ(fake.calls, FullSequence(480, 720, platform::DMDO_90));
}

}  // namespace
