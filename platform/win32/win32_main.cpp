// The process entry of the Windows program: the Win32 backend put in force with the program's
// trace, then the kit's entry, whose result is the exit status.
#include "platform/common/json_lines_trace.h"
#include "platform/kit/mz_app.h"
#include "platform/win32/win32_backend.h"

namespace {

// Constructed before the program's own static objects and so destroyed after them: the
// application object's destructor still reaches the platform.
__attribute__((init_priority(101))) platform::Win32Backend g_backend;

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    platform::Install(&g_backend, platform::OpenProgramTrace("pelmora"));
    return MzKitEntry();
}
