// A process tree in a job object of its own. The job reports to a completion port what becomes
// of its processes, and JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO when the last has ended; a watcher
// thread reads the port and sets an event then, which a wait can wait for with the thread's
// sent messages, as a wait for one process does.
#include "platform/win32/process_tree.h"

namespace platform {
namespace {

// The keys the watcher tells the job's reports from the request to stop by.
constexpr ULONG_PTR kJobKey = 1;
constexpr ULONG_PTR kStopKey = 2;

// Windows does not promise that every report of a job reaches its port: the watcher also looks
// at the job's count of processes, after each report and when none came for this long.
constexpr DWORD kLookAgainMs = 1000;

}  // namespace

std::unique_ptr<ProcessTree> ProcessTree::Adopt(HANDLE process, DWORD* error) {
    std::unique_ptr<ProcessTree> tree(new ProcessTree);
    const auto fail = [&]() -> std::unique_ptr<ProcessTree> {
        *error = GetLastError();
        return nullptr;  // the destructor closes what was made
    };
    tree->job_ = CreateJobObjectW(nullptr, nullptr);
    if (tree->job_ == nullptr) return fail();
    tree->port_ = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    if (tree->port_ == nullptr) return fail();
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT port{};
    port.CompletionKey = reinterpret_cast<void*>(kJobKey);
    port.CompletionPort = tree->port_;
    if (!SetInformationJobObject(tree->job_, JobObjectAssociateCompletionPortInformation, &port,
                                 sizeof port)) {
        return fail();
    }
    // A process that asks to leave the job may: it could where no job of the launcher's held it,
    // and a viewer that starts what it starts so should not fail for the launcher's wait. Other
    // limits are none, and closing the job ends none of its processes.
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
    if (!SetInformationJobObject(tree->job_, JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
        return fail();
    }
    tree->ended_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (tree->ended_ == nullptr) return fail();
    if (!AssignProcessToJobObject(tree->job_, process)) return fail();
    tree->watcher_ = CreateThread(nullptr, 0, &ProcessTree::Watch, tree.get(), 0, nullptr);
    if (tree->watcher_ == nullptr) return fail();
    return tree;
}

ProcessTree::~ProcessTree() {
    if (watcher_ != nullptr) {
        PostQueuedCompletionStatus(port_, 0, kStopKey, nullptr);
        WaitForSingleObject(watcher_, INFINITE);
        CloseHandle(watcher_);
    }
    if (ended_ != nullptr) CloseHandle(ended_);
    if (job_ != nullptr) CloseHandle(job_);
    if (port_ != nullptr) CloseHandle(port_);
}

bool ProcessTree::NoneLeft() const {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    return QueryInformationJobObject(job_, JobObjectBasicAccountingInformation, &accounting,
                                     sizeof accounting, nullptr) &&
           accounting.ActiveProcesses == 0;
}

// Once the job is empty it stays so: its processes are the only ones that could add to it.
DWORD WINAPI ProcessTree::Watch(void* parameter) {
    const auto* tree = static_cast<const ProcessTree*>(parameter);
    for (;;) {
        DWORD report = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* detail = nullptr;
        const BOOL got =
            GetQueuedCompletionStatus(tree->port_, &report, &key, &detail, kLookAgainMs);
        if (got && key == kStopKey) return 0;
        // A port that fails leaves the job's count to tell, looked at as often as on a time-out.
        if (!got && GetLastError() != WAIT_TIMEOUT) Sleep(kLookAgainMs);
        if ((got && key == kJobKey && report == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) ||
            tree->NoneLeft()) {
            SetEvent(tree->ended_);
            return 0;
        }
    }
}

}  // namespace platform
