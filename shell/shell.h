// The device shell: its taskbar and its event queue "QueueNameOffAppsAskShellEvent". Each
// operation keeps the handle it finds or opens for the life of the process.
#pragma once

#include <cstdint>

#include "platform/records.h"

inline constexpr std::uint32_t ASK_SHELL_APP_WINDOW = 10;
inline constexpr std::uint32_t ASK_SHELL_APP_LEAVING = 11;
inline constexpr char16_t ASK_SHELL_QUEUE_NAME[] = u"QueueNameOffAppsAskShellEvent";
inline constexpr char16_t TASKBAR_CLASS_NAME[] = u"CTaskBar";
inline constexpr std::uint32_t ASK_SHELL_QUEUE_DEPTH = 16;

// The options the queue is opened with: writing allowed without a reader, 16 records of 232
// bytes; readAccess 0 for a writer such as the launcher, 1 for a reader.
constexpr platform::MsgQueueOptions AskShellQueueOptions(std::uint32_t readAccess) {
    return platform::MsgQueueOptions{sizeof(platform::MsgQueueOptions),
                                     platform::MSGQUEUE_ALLOW_BROKEN, ASK_SHELL_QUEUE_DEPTH,
                                     sizeof(platform::AskShellRecord), readAccess};
}

// The show-window service's result, or 0 when no taskbar window was found. Each has its own
// handle, looked up on its first successful call.
int HideTaskbar();
int ShowTaskbar();

// Writes the whole 232-byte record, opening the queue on first use (again after every failed
// open, with a debug line each time). The write service's result: non-zero when written.
int SendAskShell(const platform::AskShellRecord& record);
// 1 when the record was written, 0 otherwise. A null window writes nothing.
int SendAskShellAppWindow(platform::WindowHandle window);
int SendAskShellAppLeaving();
