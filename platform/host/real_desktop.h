// The Linux desktop's own screen and panel, reached only when the user asks for them
// (PELMORA_DISPLAY=real, PELMORA_TASKBAR=real): one output turned as the device's display modes
// ask, the desktop's panel hidden and shown as the device's taskbar is, and a put-back of what
// was found at the start. Sway is reached through its IPC socket, an X11 server through RandR
// and its dock windows. By default none of this is reached: nothing is connected and no file is
// written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// An output's four turns, one bit each (RandR's numbering): the device's DMDO_0 is 0, so the
// device's own mask of orientations cannot say whether that one is taken.
inline constexpr unsigned kTurn0 = 1, kTurn90 = 2, kTurn180 = 4, kTurn270 = 8;

// The turn of the device's orientation (DMDO_*), 0 for a value the device does not define.
constexpr unsigned TurnOf(std::uint32_t orientation) {
    switch (orientation) {
        case 0: return kTurn0;    // DMDO_0
        case 1: return kTurn90;   // DMDO_90
        case 2: return kTurn180;  // DMDO_180
        case 4: return kTurn270;  // DMDO_270
        default: return 0;
    }
}

class RealDesktop {
public:
    virtual ~RealDesktop() = default;

    // The output turned (its name, as the desktop names it).
    virtual const std::string& Output() const = 0;
    // The turns (kTurn0 | kTurn90 | ...) the output can take; 0 when the desktop could not be
    // asked.
    virtual unsigned Turns() = 0;
    // Turns the output (one of the kTurn bits): true once the desktop has done it.
    virtual bool Turn(unsigned turn) = 0;
    // Hides the panel, or shows it again as it was found at the start: true once done.
    virtual bool HidePanel() = 0;
    virtual bool ShowPanel() = 0;
    // What puts back the output (display) and the panel as found at the start, as text another
    // process can carry out with PutBack (the launcher's put-back file).
    virtual std::string Recipe(bool display, bool panel) const = 0;
    // Puts back the output and/or the panel as found at the start: true once done. The
    // launcher's (its helper's requests, desktop_helper.h) is also called from a crash's signal
    // handler and allocates nothing; the desktops themselves are called only in the helper's loop.
    virtual bool PutBackNow(bool display, bool panel) = 0;
};

// What follows reaches the desktops through their libraries (the library pelmora_real_desktop):
// the real desktop's helper pelmora-desktop, pelmora-shell and the tests link it, the launcher
// does not.

// The session's desktop: sway when SWAYSOCK names its socket, else the X11 server DISPLAY names.
// The output is the one named (when not empty), else the focused one on sway and the primary
// one on X11. Null, with the reason in *why, when neither answers or there is no such output.
std::unique_ptr<RealDesktop> ConnectRealDesktop(const std::string& output, std::string* why);

// Carries out a recipe (RealDesktop::Recipe), perhaps in another process than the one that made
// it: true when every step of it was done.
bool PutBack(std::string_view recipe);

struct VanishedLauncher {
    long process;
    bool putBack;  // whether its whole recipe was carried out
};
// Carries out and removes the put-back files of launchers that no longer run: every one, or the
// one of the process `only` (when not 0). Each file is tried once.
std::vector<VanishedLauncher> PutBackVanished(long only);

}  // namespace platform
