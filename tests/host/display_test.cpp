// The host's simulated display driver, through the seam's display-settings service.
#include <gtest/gtest.h>

#include <string>

#include "platform/host/host_backend.h"
#include "platform/records.h"
#include "platform/seam.h"
#include "tests/support/display_record.h"

namespace {

using pelmora_test::DisplayRecord;
using platform::DisplaySettingsRecord;

class TheSimulatedDisplay : public ::testing::Test {
protected:
    std::int32_t Turn(std::uint32_t orientation, std::uint32_t flags = 0) {
        DisplaySettingsRecord r = DisplayRecord(platform::DM_DISPLAYORIENTATION, orientation);
        return platform::DisplayChange(nullptr, &r, 0, flags, nullptr);
    }

    platform::HostBackend host;

private:
    platform::InForce inForce_{host};
};

TEST_F(TheSimulatedDisplay, StandsUprightAndReportsAllFourOrientations) {
    EXPECT_EQ(host.Display().orientation, platform::DMDO_90);
    DisplaySettingsRecord r = DisplayRecord(platform::DM_DISPLAYQUERYORIENTATION, 0);
    EXPECT_EQ(platform::DisplayChange(nullptr, &r, 0, platform::CDS_TEST, nullptr),
              platform::DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(r.dmDisplayOrientation, platform::DMDO_0 | platform::DMDO_90 | platform::DMDO_180 |
                                          platform::DMDO_270);
    EXPECT_EQ(host.Display().orientation, platform::DMDO_90);
}

class TurningTheSimulatedDisplay : public TheSimulatedDisplay,
                                   public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(TurningTheSimulatedDisplay, KeepsEachOrientationItIsTurnedTo) {
    EXPECT_EQ(Turn(GetParam()), platform::DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(host.Display().orientation, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Orientations, TurningTheSimulatedDisplay,
                         ::testing::Values(platform::DMDO_0, platform::DMDO_90, platform::DMDO_180,
                                           platform::DMDO_270),
                         [](const auto& row) { return "Rotation" + std::to_string(row.param); });

TEST_F(TheSimulatedDisplay, RefusesAnyOtherRotationAndStaysAsItWas) {
    ASSERT_EQ(Turn(platform::DMDO_180), platform::DISP_CHANGE_SUCCESSFUL);
    for (const std::uint32_t bad : {3u, 5u, 8u, 0xFFFFFFFFu}) {
        EXPECT_EQ(Turn(bad), platform::DISP_CHANGE_BADMODE) << bad;
        EXPECT_EQ(host.Display().orientation, platform::DMDO_180) << bad;
    }
}

TEST_F(TheSimulatedDisplay, OnlyTestsAChangeAskedAsATest) {
    EXPECT_EQ(Turn(platform::DMDO_0, platform::CDS_TEST), platform::DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(host.Display().orientation, platform::DMDO_90);
}

}  // namespace
