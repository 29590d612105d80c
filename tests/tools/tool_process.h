// Runs a companion program as its own process and collects what it prints.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/text_lines.h"

struct ToolRun {
    int status = -1;  // the exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
    // The bytes it read through read calls, files and pipes alike (rchar of /proc/PID/io), or
    // nothing where the system does not count them.
    std::optional<std::uint64_t> bytesRead;
    long peakKiB = 0;  // the most memory it held at once (its maximum resident set)
};

// How a program is started, beyond its arguments.
struct ToolStart {
    // A file size limit (bytes): every write beyond it fails, as a full disk does.
    std::optional<long> fileSizeLimit;
    // The bytes its user may hold in message queues (RLIMIT_MSGQUEUE).
    std::optional<long> queueBytesLimit;
    // Runs as this user, and a group of the same number unless `group` names another, without
    // privileges; only a test run by root can ask it.
    std::optional<uid_t> user;
    std::optional<gid_t> group;
    // Standard descriptors it starts without.
    std::vector<int> closed;
    // Starts in this folder, which the user need reach through no other.
    std::optional<std::string> folder;
    // Writes its standard output into this file instead of a pipe.
    std::optional<std::string> output;
};

using pelmora_test::Lines;  // the lines of what a program printed

// Runs the program to its end.
ToolRun RunTool(const std::string& program, const std::vector<std::string>& args,
                const ToolStart& start);
ToolRun RunTool(const std::string& program, const std::vector<std::string>& args,
                std::optional<long> fileSizeLimit = std::nullopt);

// Starts one run of the program for each list of arguments, all of them held at one gate until
// every one is started and then let go at once, and waits for them all. The runs come in the
// order of the lists.
std::vector<ToolRun> RunToolsTogether(const std::string& program,
                                      const std::vector<std::vector<std::string>>& runs);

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
    pid_t Pid() const { return m_pid; }
    // Its output's reader leaves: the read end of the pipe is closed.
    void CloseOutput();
    // Makes its output pipe as small as the system allows, so that it fills after a few lines.
    void ShrinkOutput();
    // Waits for the end; the exit status, or -1 when it did not exit normally.
    int Wait();
    // Waits for the end; the signal that ended it, or 0 when it exited.
    int WaitForSignal();
    // The same, for at most the time given; nothing when it is still running then.
    std::optional<int> WaitFor(std::chrono::milliseconds timeout);

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_pending;
};
