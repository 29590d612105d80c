// The host backend's trace: one JSON line per seam call, appended and flushed as it happens.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/host/host_backend.h"
#include "platform/seam.h"

namespace {

std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(HostTrace, AppendsOneJsonLinePerCallAndNothingWhenOff) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("pelmora-trace-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "trace.jsonl";

    platform::HostBackend host;
    platform::Backend* previous = platform::Install(&host);
    platform::DebugOutput(u"before\n");  // not traced: no file yet
    host.TraceTo(file.string());
    platform::QuitPost(0);
    EXPECT_EQ(platform::WindowFind(u"CTaskBar", nullptr) != 0, true);
    // Flushed per line: the text is there while the backend still runs.
    const std::string text = ReadAll(file);
    host.TraceTo("");
    platform::QuitPost(1);
    platform::Install(previous);

    const std::string taskbar = std::to_string(host.Shell().taskbar);
    EXPECT_EQ(text, "{\"op\":\"quit.post\",\"code\":0}\n"
                    "{\"op\":\"window.find\",\"className\":\"CTaskBar\",\"windowName\":null,"
                    "\"result\":" + taskbar + "}\n");
    EXPECT_EQ(ReadAll(file), text);
    std::filesystem::remove_all(dir);
}

}  // namespace
