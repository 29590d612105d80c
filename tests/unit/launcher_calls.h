// Call sequences of the launcher that several tests expect whole.
#pragma once

#include <vector>

#include "platform/events.h"
#include "platform/records.h"
#include "shell/shell.h"

namespace launcher_calls {

namespace ev = platform::events;

// The shutdown sequence once start-up has hidden the taskbar and opened the shell queue:
// portrait, the taskbar found and shown again, the leaving record, the quit message (exit code
// 1 after a launch that started no viewer).
inline std::vector<platform::Event> Shutdown(platform::WindowHandle window,
                                             platform::WindowHandle taskbar,
                                             platform::Handle queue, int exitCode = 0) {
    return {ev::DisplayChange(platform::CDS_TEST, platform::DM_DISPLAYQUERYORIENTATION, 0, 0),
            ev::WindowSetPos(window, window, 0, 0, 480, 720, 0),
            ev::DisplayChange(0, platform::DM_DISPLAYORIENTATION, platform::DMDO_90, 0),
            ev::WindowFind(TASKBAR_CLASS_NAME, nullptr, taskbar),
            ev::WindowShow(taskbar, platform::SW_SHOW, 0),
            ev::QueueWrite(queue, 232, ASK_SHELL_APP_LEAVING, 0, 0, 0, 1),
            ev::QuitPost(exitCode)};
}

// The last n calls.
inline std::vector<platform::Event> Tail(const std::vector<platform::Event>& calls,
                                         std::size_t n) {
    return n <= calls.size() ? std::vector<platform::Event>(calls.end() - static_cast<long>(n),
                                                            calls.end())
                             : calls;
}

}  // namespace launcher_calls
