// State of the host's process services: the device command line and the children started.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/records.h"

namespace platform {

// The code of an errno that has no device code of its own: the errno with the bit that marks an
// application's own codes on the device, which no code of the system's carries. Its words are
// the host system's (ErrorText).
inline constexpr std::uint32_t kHostErrorBit = 0x20000000;

// A child started by ProcessCreate. Its process handle and its thread handle both stand for it
// (the child's main thread ends with it).
struct HostChild {
    int pid = 0;
    int openHandles = 0;
    // Set once the child has been reaped (or was found reaped by another): its pid may belong to
    // another process from then on, so it is never waited for again.
    bool reaped = false;
    std::optional<int> status;  // waitpid's status, once this backend has reaped it
    bool treeEnded = false;     // a wait for its whole tree has seen every process of it end
};

struct HostProcesses {
    HostProcesses() = default;
    HostProcesses(const HostProcesses&) = delete;
    HostProcesses& operator=(const HostProcesses&) = delete;
    // Reaps, without waiting, every child that has ended, so none is left a zombie.
    ~HostProcesses();

    // Forgets the children whose handles are all closed, reaping (without waiting) those that
    // have ended since; a child still running stays remembered for a later call.
    void ReapClosed();
    // The child behind a process or thread handle; null for any other handle.
    HostChild* Find(Handle handle);
    // For the host's own tests: the child's waitpid status once a wait has seen it end.
    std::optional<int> ExitStatus(Handle handle);

    std::u16string commandLine;
    std::uint32_t lastError = 0;         // the device's code for the last failed creation
    std::string lastErrorText;           // the host's own words for it, when it has some
    // A wait for a child lasts until it and every process it left behind have ended; this
    // process is then the reaper of its descendants.
    bool waitForTree = false;
    std::map<Handle, int> handles;       // process or thread handle -> pid
    std::map<int, HostChild> children;   // pid -> child, until reaped and all its handles closed
};

}  // namespace platform
