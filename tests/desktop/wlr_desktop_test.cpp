// The output-management client on a headless phoc, which applies transforms: each of the four
// turns and the put-back, the other heads kept as they are, the recipe carried out by another
// connection, and what it refuses; on sway, whose headless head the protocol reports disabled.
#include <gtest/gtest.h>

#include "platform/host/wlr_desktop.h"
#include "tests/desktop/phoc.h"

namespace {

using namespace desktops;
using platform::WlrDesktop;

struct TurnCase {
    const char* name;
    unsigned turn;
    const char* transform;  // wlr-randr's word while turned
    int width, height;      // the screenshot's
};

class EachTurnOnPhoc : public ::testing::TestWithParam<TurnCase> {
protected:
    void SetUp() override {
        if (!phoc_.Skip().empty()) GTEST_SKIP() << phoc_.Skip();
    }
    HeadlessPhoc phoc_;
    Folder shots_;
};

TEST_P(EachTurnOnPhoc, TurnsTheFirstEnabledOutputAndPutsItBack) {
    std::string why;
    auto desktop = WlrDesktop::Connect(phoc_.Socket(), "", &why);
    ASSERT_NE(desktop, nullptr) << why;
    EXPECT_EQ(desktop->Output(), "HEADLESS-1");
    EXPECT_EQ(desktop->Turns(), platform::kTurn0 | platform::kTurn90 | platform::kTurn180 | platform::kTurn270);
    ASSERT_TRUE(desktop->Turn(GetParam().turn));
    EXPECT_EQ(phoc_.Transform(), GetParam().transform);
    EXPECT_EQ(phoc_.Screenshot(shots_.path / "turned.png"), std::make_pair(GetParam().width, GetParam().height));
    EXPECT_TRUE(desktop->PutBackNow(true, true));
    EXPECT_EQ(phoc_.Transform(), HeadlessPhoc::kStartTransform);
    EXPECT_EQ(phoc_.Screenshot(shots_.path / "back.png"), std::make_pair(720, 480));
}

INSTANTIATE_TEST_SUITE_P(Turns, EachTurnOnPhoc,
                         ::testing::Values(TurnCase{"Rotate0", platform::kTurn0, "normal", 720, 480},
                                           TurnCase{"Rotate90", platform::kTurn90, "90", 480, 720},
                                           TurnCase{"Rotate180", platform::kTurn180, "180", 720, 480},
                                           TurnCase{"Rotate270", platform::kTurn270, "270", 480, 720}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
