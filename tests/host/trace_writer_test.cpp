// The program's trace on the host: one JSON line per seam call, appended as it happens.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/seam.h"
#include "tests/host/host_test_support.h"
#include "tests/support/file_bytes.h"

namespace {

using pelmora_test::ReadAll;

TEST(HostTrace, AppendsOneJsonLinePerCallAndNothingWhenOff) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("pelmora-trace-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "trace.jsonl";

    host_test::InstalledHost host;
    platform::DebugOutput(u"before\n");  // not traced: no file yet
    host.TraceTo(file);
    platform::QuitPost(0);
    EXPECT_EQ(platform::WindowFind(u"CTaskBar", nullptr) != 0, true);
    // Flushed per line: the text is there while the backend still runs.
    const std::string text = ReadAll(file);
    host.TraceTo({});
    platform::QuitPost(1);

    const std::string taskbar = std::to_string(host->Shell().taskbar);
    EXPECT_EQ(text, "{\"op\":\"quit.post\",\"code\":0}\n"
                    "{\"op\":\"window.find\",\"className\":\"CTaskBar\",\"windowName\":null,"
                    "\"result\":" + taskbar + "}\n");
    EXPECT_EQ(ReadAll(file), text);
    std::filesystem::remove_all(dir);
}

}  // namespace
