// A process and every process it leaves behind, kept together in a job object of their own, so
// that a wait can last until the last of them has ended (PELMORA_WAIT=tree). Only the backend's
// process services use it.
#pragma once

#include <memory>

#include <windows.h>

namespace platform {

class ProcessTree {
public:
    // Puts a process that has not run yet (created suspended) in a new job and watches the job;
    // nullptr, and the system's error in *error, when that cannot be done. Every process it
    // starts is in the job too unless it breaks away (CREATE_BREAKAWAY_FROM_JOB, which the job
    // allows): such a one is no longer the tree's. Where the process is in a job already, the
    // new job is nested in it (Windows 8 and later); Windows 7 cannot nest jobs and refuses.
    static std::unique_ptr<ProcessTree> Adopt(HANDLE process, DWORD* error);

    // Stops watching. The processes of the tree go on running.
    ~ProcessTree();
    ProcessTree(const ProcessTree&) = delete;
    ProcessTree& operator=(const ProcessTree&) = delete;

    // An event that is set once the job's last process has ended, and stays set.
    HANDLE Ended() const { return m_ended; }

private:
    ProcessTree() = default;
    static DWORD WINAPI Watch(void* tree);
    bool NoneLeft() const;

    HANDLE m_job = nullptr;
    HANDLE m_port = nullptr;     // the job's completion port, read by the watcher
    HANDLE m_ended = nullptr;
    HANDLE m_watcher = nullptr;  // the thread that reads the port until the job is empty
};

}  // namespace platform
