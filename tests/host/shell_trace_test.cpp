// The device trace of the display and shell calls, as the host backend writes it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/host/host_test_support.h"
#include "shell/shell.h"
#include "tests/support/file_bytes.h"
#include "tests/support/private_ipc.h"
#include "tests/support/new_launcher_process.h"
#include "ui/main_window.h"

namespace {

using pelmora_test::ReadAll;

TEST(TheHostTrace, ShowsTheTaskbarTheShellRecordAndTheTurnToLandscape) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("pelmora-shell-trace-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "trace.jsonl";
    pelmora_test::RemoveShellQueue();
    {
        host_test::InstalledHost host;
        pelmora_test::NewLauncherProcess process{*host};
        CPelmoraMainWnd wnd;
        ASSERT_EQ(wnd.Create(0, 0, 480, 720), 1);
        host.TraceTo(file);
        HideTaskbar();
        SendAskShellAppWindow(wnd.m_hWnd);
        wnd.ApplyDisplayMode(DISPLAY_MODE_LANDSCAPE);
        host.TraceTo({});

        const std::string taskbar = std::to_string(host->Shell().taskbar);
        const std::string window = std::to_string(wnd.m_hWnd);
        ASSERT_EQ(host->Shell().queues.size(), 1u);
        const std::string queue = std::to_string(host->Shell().queues.begin()->first);
        EXPECT_EQ(ReadAll(file),
                  "{\"op\":\"window.find\",\"className\":\"CTaskBar\",\"windowName\":null,"
                  "\"result\":" + taskbar + "}\n"
                  "{\"op\":\"window.show\",\"hwnd\":" + taskbar + ",\"command\":0,\"result\":1}\n"
                  "{\"op\":\"queue.open\",\"name\":\"QueueNameOffAppsAskShellEvent\","
                  "\"options\":[20,2,16,232,0],\"result\":" + queue + "}\n"
                  "{\"op\":\"queue.write\",\"handle\":" + queue + ",\"size\":232,\"code\":10,"
                  "\"hwnd\":" + window + ",\"timeout\":0,\"flags\":0,\"result\":1}\n"
                  "{\"op\":\"display.change\",\"flags\":2,\"fields\":16777216,\"orientation\":0,"
                  "\"result\":0}\n"
                  "{\"op\":\"window.setPos\",\"hwnd\":" + window + ",\"insertAfter\":" + window +
                  ",\"x\":0,\"y\":0,\"width\":720,\"height\":480,\"flags\":0}\n"
                  "{\"op\":\"display.change\",\"flags\":0,\"fields\":8388608,\"orientation\":0,"
                  "\"result\":0}\n");
        EXPECT_EQ(host->Display().orientation, platform::DMDO_0);
    }
    pelmora_test::RemoveShellQueue();
    std::filesystem::remove_all(dir);
}

}  // namespace
