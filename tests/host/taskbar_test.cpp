// The host's simulated shell: its taskbar window, found, hidden and shown by the launcher.
#include <gtest/gtest.h>

#include "shell/shell.h"
#include "tests/host/host_test_support.h"
#include "tests/support/new_launcher_process.h"

namespace {

class TheHostTaskbar : public ::testing::Test {
protected:
    bool Visible() { return host->WindowAt(host->Shell().taskbar)->visible; }

    host_test::InstalledHost host;
    pelmora_test::NewLauncherProcess process{*host};
};

TEST_F(TheHostTaskbar, IsVisibleAtStartAndHiddenAndShownByTheLauncher) {
    ASSERT_NE(host->Shell().taskbar, 0u);
    EXPECT_EQ(process.taskbar, host->Shell().taskbar);
    EXPECT_TRUE(Visible());
    EXPECT_EQ(HideTaskbar(), 1);
    EXPECT_FALSE(Visible());
    EXPECT_EQ(ShowTaskbar(), 0);
    EXPECT_TRUE(Visible());
}

}  // namespace
