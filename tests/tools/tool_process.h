// Runs a companion program as its own process and collects what it prints.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ToolRun {
    int status = -1;  // the exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
    // The bytes it read through read calls, files and pipes alike (rchar of /proc/PID/io), or
    // nothing where the system does not count them.
    std::optional<std::uint64_t> bytesRead;
};

// Runs the program to its end. A file size limit (bytes) makes every write beyond it fail, as
// a full disk does.
ToolRun RunTool(const std::string& program, const std::vector<std::string>& args,
                std::optional<long> fileSizeLimit = std::nullopt);

// A program left running, its standard output read a line at a time.
class RunningTool {
public:
    RunningTool(const std::string& program, const std::vector<std::string>& args);
    ~RunningTool();
    RunningTool(const RunningTool&) = delete;
    RunningTool& operator=(const RunningTool&) = delete;

    // The next line without its line feed, or nothing when none came in time.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
    void Signal(int signal);
    // Its output's reader leaves: the read end of the pipe is closed.
    void CloseOutput();
    // Makes its output pipe as small as the system allows, so that it fills after a few lines.
    void ShrinkOutput();
    // Waits for the end; the exit status, or -1 when it did not exit normally.
    int Wait();
    // The same, for at most the time given; nothing when it is still running then.
    std::optional<int> WaitFor(std::chrono::milliseconds timeout);

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_pending;
};
