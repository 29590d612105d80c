// The host's simulated shell: its taskbar window, there and visible from the start, hidden and
// shown through the window services and by the launcher, each answering what it was before.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/seam.h"
#include "shell/shell.h"
#include "tests/host/host_test_support.h"
#include "tests/support/new_launcher_process.h"

namespace {

struct TaskbarCase {
    const char* name;
    int (*hide)();
    int (*show)();
};
void PrintTo(const TaskbarCase& c, std::ostream* os) { *os << c.name; }

int ShowFound(int command) {
    return platform::WindowShow(platform::WindowFind(TASKBAR_CLASS_NAME, nullptr), command);
}

const TaskbarCase kTaskbarCases[] = {
    {"ThroughTheWindowServices", [] { return ShowFound(platform::SW_HIDE); },
     [] { return ShowFound(platform::SW_SHOW); }},
    {"ByTheLauncher", &HideTaskbar, &ShowTaskbar},
};

class TheHostTaskbar : public ::testing::TestWithParam<TaskbarCase> {
protected:
    bool Visible() { return host->WindowAt(host->Shell().taskbar)->visible; }

    host_test::InstalledHost host;
    pelmora_test::NewLauncherProcess process{*host};
};

TEST_P(TheHostTaskbar, IsVisibleAtStartThenHiddenAndShown) {
    const TaskbarCase& c = GetParam();
    ASSERT_NE(host->Shell().taskbar, 0u);
    EXPECT_TRUE(Visible());
    EXPECT_EQ(c.hide(), 1);  // it was visible
    EXPECT_FALSE(Visible());
    EXPECT_EQ(c.show(), 0);  // it was hidden
    EXPECT_TRUE(Visible());
}

INSTANTIATE_TEST_SUITE_P(Cases, TheHostTaskbar, ::testing::ValuesIn(kTaskbarCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
