// The host's real desktop, when the user asks for it: the device's display-settings record
// translated to a turn of the desktop's output, the taskbar's hiding and showing to its panel's,
// and what was changed put back at the end.
#include <signal.h>
#include <unistd.h>

#include <string>

#include "platform/common/program_io.h"
#include "platform/common/program_options.h"
#include "platform/host/desktop_helper.h"
#include "platform/host/host_backend.h"
#include "platform/host/put_back_file.h"

namespace platform {

void HostBackend::UseRealDesktop(std::unique_ptr<RealDesktop> desktop, bool display, bool panel) {
    PutBackDesktop();
    m_real.desktop = std::move(desktop);
    m_real.display = display;
    m_real.panel = panel;
}

void HostBackend::BeforeRealChange() {
    if (!m_real.file.empty()) return;
    // A recipe that could not be had (the helper has ended) is no file: it would put back nothing.
    const std::string recipe = m_real.desktop->Recipe(m_real.display, m_real.panel);
    const std::string path = PutBackFilePath(::getpid());
    if (!recipe.empty() && WritePutBackFile(path, recipe)) m_real.file = path;
}

std::int32_t HostBackend::RealDisplayChange(DisplaySettingsRecord* record, std::uint32_t flags) {
    RealDesktop* desktop = m_real.desktop.get();
    if (desktop == nullptr) return DISP_CHANGE_FAILED;
    const unsigned turns = desktop->Turns();
    if (turns == 0) return DISP_CHANGE_FAILED;
    if (record->dmFields == DM_DISPLAYQUERYORIENTATION) {
        // The device's mask of the orientations taken (its DMDO_0 has no bit of its own).
        std::uint32_t mask = 0;
        for (const std::uint32_t o : {DMDO_90, DMDO_180, DMDO_270}) {
            if ((turns & TurnOf(o)) != 0) mask |= o;
        }
        record->dmDisplayOrientation = mask;
        return DISP_CHANGE_SUCCESSFUL;
    }
    if (record->dmFields != DM_DISPLAYORIENTATION) return DISP_CHANGE_BADPARAM;
    const unsigned turn = TurnOf(record->dmDisplayOrientation);
    if (turn == 0 || (turns & turn) == 0) return DISP_CHANGE_BADMODE;
    if ((flags & CDS_TEST) != 0) return DISP_CHANGE_SUCCESSFUL;
    BeforeRealChange();
    // Even a change that failed may have left the output otherwise than it was.
    m_real.turned = true;
    return desktop->Turn(turn) ? DISP_CHANGE_SUCCESSFUL : DISP_CHANGE_FAILED;
}

int HostBackend::WindowShow(WindowHandle window, int command) {
    const int previous = WindowedBackend::WindowShow(window, command);
    if (!m_real.panel || m_real.desktop == nullptr || window != m_shell.taskbar || previous < 0) {
        return previous;
    }
    if (command == SW_HIDE) {
        BeforeRealChange();
        m_real.hidden = true;
        // Said, since the user asked for it: a wlroots compositor other than sway, for one, lets
        // no program hide another's panel.
        if (!m_real.desktop->HidePanel()) SayToUser("pelmora: the desktop's panel could not be hidden; it stays shown");
    } else if (m_real.desktop->ShowPanel()) {
        m_real.hidden = false;
    }
    return previous;
}

// A put-back that failed leaves its file, for the shell or the next launcher to try again.
// No allocation and no change of the backend's state: a crash's handler calls it, and its
// program ends right after.
void HostBackend::PutBackDesktopOnCrash() {
    const bool done = m_real.desktop == nullptr || !(m_real.turned || m_real.hidden) ||
                      m_real.desktop->PutBackNow(m_real.turned, m_real.hidden);
    if (done && !m_real.file.empty()) ::unlink(m_real.file.c_str());
}

// The same, once: nothing is left to put back afterwards.
void HostBackend::PutBackDesktop() {
    PutBackDesktopOnCrash();
    m_real.turned = m_real.hidden = false;
    m_real.file.clear();
}

namespace {

// The crashes a launcher can meet: the real desktop is put back, then the signal's own action
// ends the program.
constexpr int kCrashes[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

void OnCrash(int signal) {
    TheHostBackend().PutBackDesktopOnCrash();
    ::raise(signal);  // the default action again, since the handler was reset
}

}  // namespace

void ChooseRealDesktop(HostBackend& host) {
    const bool display = ProgramAsksForReal(u"PELMORA_DISPLAY", "display");
    const bool panel = ProgramAsksForReal(u"PELMORA_TASKBAR", "taskbar");
    if (!display && !panel) return;
    // The helper puts back what vanished launchers left, then connects to the desktop.
    std::string why;
    std::unique_ptr<RealDesktop> desktop = StartDesktopHelper(host.ModuleFileName(), &why);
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
