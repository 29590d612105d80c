// The shell's taskbar and event queue. Each handle is found or opened by its own operation on
// its first successful try and then kept, unchecked, for the life of the process.
#include "shell/shell.h"

#include <cstring>

#include "platform/seam.h"

namespace {

platform::WindowHandle g_taskbarForHiding = 0;
platform::WindowHandle g_taskbarForShowing = 0;
platform::Handle g_queue = 0;

int ShowTaskbarWith(platform::WindowHandle& kept, int command) {
    if (kept == 0) {
        kept = platform::WindowFind(TASKBAR_CLASS_NAME, nullptr);
        if (kept == 0) return 0;
    }
    return platform::WindowShow(kept, command);
}

int SendRecord(std::uint32_t code, platform::WindowHandle window) {
    // Built in a zero-filled record so that it never carries stale bytes.
    platform::AskShellRecord record;
    std::memset(&record, 0, sizeof record);
    record.code = code;
    record.windowHandle = window;
    return SendAskShell(record) != 0 ? 1 : 0;
}

}  // namespace

int HideTaskbar() { return ShowTaskbarWith(g_taskbarForHiding, platform::SW_HIDE); }

int ShowTaskbar() { return ShowTaskbarWith(g_taskbarForShowing, platform::SW_SHOW); }

int SendAskShell(const platform::AskShellRecord& record) {
    if (g_queue == 0) {
        const platform::MsgQueueOptions options = AskShellQueueOptions(0);
        g_queue = platform::QueueOpen(ASK_SHELL_QUEUE_NAME, &options);
        if (g_queue == 0) {
            platform::DebugOutput(u"Cannot open Apps Ask Shell Event message queue!\n");
            return 0;
        }
    }
    // Time-out 0: a full queue fails the write at once and the record is lost.
    return platform::QueueWrite(g_queue, &record, sizeof record, 0, 0);
}

int SendAskShellAppWindow(platform::WindowHandle window) {
    if (window == 0) return 0;
    return SendRecord(ASK_SHELL_APP_WINDOW, window);
}

int SendAskShellAppLeaving() { return SendRecord(ASK_SHELL_APP_LEAVING, 0); }

// Declared for the tests alone (tests/support/shell_handles.h): a launcher keeps its handles.
void ForgetShellHandles() {
    g_taskbarForHiding = 0;
    g_taskbarForShowing = 0;
    g_queue = 0;
}
