// The process entry of the Windows program: the Win32 backend is put in force before any other
// static object exists, and the kit's entry runs the application.
#include "platform/kit/mz_app.h"
#include "platform/win32/win32_backend.h"

namespace {

struct Win32Program {
    Win32Program() { platform::Install(&backend); }
    platform::Win32Backend backend;
};

// Constructed before the program's own static objects and so destroyed after them: the
// application object's destructor still reaches the platform.
__attribute__((init_priority(101))) Win32Program g_program;

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return MzKitEntry(); }
