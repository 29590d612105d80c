// The shell's side of a new launcher process, shared by the unit, host and tool tests: each test
// that runs the launcher's shell code stands for a fresh process of it.
#pragma once

#include "platform/common/windowed_backend.h"
#include "platform/fake/fake_backend.h"
#include "shell/shell.h"
#include "tests/support/shell_handles.h"

namespace pelmora_test {

// For the life of the object: the shell code keeps no handle of the taskbar or the shell queue
// (none before, none after), and the shell's visible taskbar window is among the backend's
// windows: the host's own, or one made for the test on the fake.
class NewLauncherProcess {
public:
    explicit NewLauncherProcess(platform::WindowedBackend& backend) {
        ForgetShellHandles();
        taskbar = backend.WindowFind(TASKBAR_CLASS_NAME, nullptr);
        if (taskbar == 0) taskbar = backend.CreateForeign(TASKBAR_CLASS_NAME, true);
    }
    // On the fake the shell queue also opens as `queue`, so that a test can spell its records.
    NewLauncherProcess(platform::FakeBackend& fake, platform::Handle queue)
        : NewLauncherProcess(static_cast<platform::WindowedBackend&>(fake)) {
        fake.queueOpenResults = {queue};
    }
    ~NewLauncherProcess() { ForgetShellHandles(); }
    NewLauncherProcess(const NewLauncherProcess&) = delete;
    NewLauncherProcess& operator=(const NewLauncherProcess&) = delete;

    platform::WindowHandle taskbar = 0;
};

}  // namespace pelmora_test
