// The host's simulated shell: its taskbar window, found, hidden and shown by the launcher.
#include <gtest/gtest.h>

#include "platform/host/host_backend.h"
#include "shell/shell.h"

namespace {

class TheHostTaskbar : public ::testing::Test {
protected:
    TheHostTaskbar() : previous_(platform::Install(&host)) { ForgetShellHandles(); }
    ~TheHostTaskbar() override {
        platform::Install(previous_);
        ForgetShellHandles();
    }

    bool Visible() { return host.Windows().Find(host.Shell().taskbar)->visible; }

    platform::HostBackend host;

private:
    platform::Backend* previous_;
};

TEST_F(TheHostTaskbar, IsVisibleAtStartAndHiddenAndShownByTheLauncher) {
    ASSERT_NE(host.Shell().taskbar, 0u);
    EXPECT_TRUE(Visible());
    EXPECT_EQ(HideTaskbar(), 1);
    EXPECT_FALSE(Visible());
    EXPECT_EQ(ShowTaskbar(), 0);
    EXPECT_TRUE(Visible());
}

}  // namespace
