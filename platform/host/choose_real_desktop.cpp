// The launcher's choice of the real desktop (host_backend.h): what vanished launchers left put
// back, the desktop connected, and a crash made to put back what was changed.
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/common/program_io.h"
#include "platform/host/host_backend.h"
#include "platform/host/real_desktop.h"

namespace platform {

namespace {

// The crashes a launcher can meet: the real desktop is put back, then the signal's own action
// ends the program.
constexpr int kCrashes[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

void OnCrash(int signal) {
    TheHostBackend().PutBackDesktopOnCrash();
    ::raise(signal);  // the default action again, since the handler was reset
}

// PELMORA_DISPLAY or PELMORA_TASKBAR: true for real; unset, empty or "simulated" false; any
// other value is said and taken as simulated.
bool AsksForReal(const char* name, const char* simulatedThing) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0' || std::strcmp(value, "simulated") == 0) return false;
    if (std::strcmp(value, "real") == 0) return true;
    SayToUser(std::string("pelmora: ") + name + "=" + value + " is neither real nor simulated; " +
              simulatedThing + " is simulated");
    return false;
}

}  // namespace

void ChooseRealDesktop(HostBackend& host) {
    const bool display = AsksForReal("PELMORA_DISPLAY", "the display");
    const bool panel = AsksForReal("PELMORA_TASKBAR", "the taskbar");
    if (!display && !panel) return;
    // What a launcher that vanished left turned or hidden, before this one looks at the desktop.
    for (const VanishedLauncher& gone : PutBackVanished(0)) {
        SayToUser("pelmora: " + std::string(gone.putBack ? "put back" : "could not put back") +
                  " what launcher " + std::to_string(gone.process) + " left turned or hidden");
    }
    const char* output = std::getenv("PELMORA_OUTPUT");
    std::string why;
    std::unique_ptr<RealDesktop> desktop = ConnectRealDesktop(output != nullptr ? output : "", &why);
    if (desktop == nullptr) {
        SayToUser("pelmora: " + why + ": the screen is not turned and the panel not hidden");
    }
    host.UseRealDesktop(std::move(desktop), display, panel);
    for (const int s : kCrashes) {
        struct sigaction crash {};
        crash.sa_handler = &OnCrash;
        crash.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
        sigemptyset(&crash.sa_mask);
        ::sigaction(s, &crash, nullptr);
    }
}

}  // namespace platform
