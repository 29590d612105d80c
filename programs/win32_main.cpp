// The process entry of the Windows program: the Win32 backend put in force with the program's
// trace, the display the user asked for and the wait for the viewer's whole tree when asked
// (PELMORA_WAIT=tree), then the kit's entry, whose result is the exit status.
#include <csignal>
#include <string>
#include <vector>

#include "platform/common/json_lines_trace.h"
#include "platform/common/program_io.h"
#include "platform/common/program_options.h"
#include "kit/mz_app.h"
#include "platform/text.h"
#include "platform/win32/win32_backend.h"
#include "settings/launch_settings.h"

namespace {

// Constructed before the program's own static objects and so destroyed after them: the
// application object's destructor still reaches the platform, and the backend's end puts the
// real display back after everything else.
__attribute__((init_priority(101))) platform::Win32Backend g_backend;

// A program that crashes or aborts ends without its static objects' ends: the real display is
// put back on the way out all the same.
LONG WINAPI RestoreDisplayOnCrash(EXCEPTION_POINTERS*) {
    g_backend.RestoreDisplay();
    return EXCEPTION_CONTINUE_SEARCH;
}

void RestoreDisplayOnAbort(int) { g_backend.RestoreDisplay(); }

// PELMORA_DISPLAY=real turns the desktop's own display as the device's display modes ask;
// unset, or "simulated", the launcher turns a simulated display of the device and the desktop's
// stays as it is. The launcher's command line goes to the viewer unchanged and the settings
// file's format is the device's, so the choice is the environment's.
void ChooseDisplay() {
    if (!platform::ProgramAsksForReal(u"PELMORA_DISPLAY", "display")) return;
    g_backend.UseRealDisplay();
    SetUnhandledExceptionFilter(&RestoreDisplayOnCrash);
    std::signal(SIGABRT, &RestoreDisplayOnAbort);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    ChooseDisplay();
    g_backend.WaitForWholeTrees(platform::ProgramWaitsForTree("pelmora"));
    g_backend.SayUnreadableSettingsAs("pelmora");
    // The settings file's path is asked before the trace is on: the trace never goes into it.
    platform::Install(&g_backend);
    std::u16string settings;
    std::vector<std::u16string> settingsFiles;
    if (GetSettingsFilePath(&settings) != 0) settingsFiles.push_back(settings);
    platform::Install(&g_backend, platform::OpenProgramTrace("pelmora", settingsFiles));
    return MzKitEntry();
}
