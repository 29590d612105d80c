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
    tree->m_job = CreateJobObjectW(nullptr, nullptr);
    if (tree->m_job == nullptr) return fail();
    tree->m_port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    if (tree->m_port == nullptr) return fail();
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT port{};
    port.CompletionKey = reinterpret_cast<void*>(kJobKey);
    port.CompletionPort = tree->m_port;
    if (!SetInformationJobObject(tree->m_job, JobObjectAssociateCompletionPortInformation, &port,
                                 sizeof port)) {
        return fail();
    }
    // A process that asks to leave the job may: it could where no job of the launcher's held it,
    // and a viewer that starts what it starts so should not fail for the launcher's wait. Other
    // limits are none, and closing the job ends none of its processes.
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
    if (!SetInformationJobObject(tree->m_job, JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
        return fail();
    }
    tree->m_ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (tree->m_ended == nullptr) return fail();
    if (!AssignProcessToJobObject(tree->m_job, process)) return fail();
    tree->m_watcher = CreateThread(nullptr, 0, &ProcessTree::Watch, tree.get(), 0, nullptr);
    if (tree->m_watcher == nullptr) return fail();
    return tree;
}

ProcessTree::~ProcessTree() {
    if (m_watcher != nullptr) {
        PostQueuedCompletionStatus(m_port, 0, kStopKey, nullptr);
        WaitForSingleObject(m_watcher, INFINITE);
        CloseHandle(m_watcher);
    }
    if (m_ended != nullptr) CloseHandle(m_ended);
    if (m_job != nullptr) CloseHandle(m_job);
    if (m_port != nullptr) CloseHandle(m_port);
}

bool ProcessTree::NoneLeft() const {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    return QueryInformationJobObject(m_job, JobObjectBasicAccountingInformation, &accounting,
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
            GetQueuedCompletionStatus(tree->m_port, &report, &key, &detail, kLookAgainMs);
        if (got && key == kStopKey) return 0;
        // A port that fails leaves the job's count to tell, looked at as often as on a time-out.
        if (!got && GetLastError() != WAIT_TIMEOUT) Sleep(kLookAgainMs);
        if ((got && key == kJobKey && report == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) ||
            tree->NoneLeft()) {
            SetEvent(tree->m_ended);
            return 0;
        }
    }
}

}  // namespace platform
