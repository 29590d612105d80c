// The launcher's real desktop (real_desktop.h), served by a helper program, pelmora-desktop: the
// desktops' libraries (libxcb, the JSON reader, the C library's resolver) are linked by the
// helper alone, so that the launcher stays small in its default, simulated mode. The helper is
// started only when PELMORA_DISPLAY=real or PELMORA_TASKBAR=real asks for it.
//
// The launcher and its helper speak lines on a socket pair: the launcher's end close-on-exec, so
// that no viewer inherits it, the helper's its descriptor 3. Once started, the helper
//   - puts back what vanished launchers left and says each ("say TEXT", for the launcher to say),
//   - connects to the desktop and says "ready OUTPUT", or "none WHY" and ends;
// then answers each request of the launcher with one line:
//   "turns"       the output's turns (kTurn0 | kTurn90 | ...), a number, 0 when not known
//   "turn N"      "1" once the output is turned to the turn N, else "0"
//   "hide"        "1" once the panel is hidden, else "0"; "show" the same for showing it
//   "recipe D P"  the recipe (RealDesktop::Recipe) as one line (OneLine), D and P 0 or 1
//   "back D P"    "1" once the display (D) and/or the panel (P) is put back, else "0"
// It ends at the end of its socket. When that comes while something is still turned or hidden
// (the launcher was killed), it puts it back and removes the launcher's put-back file.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/host/real_desktop.h"

namespace platform {

// The helper's descriptor of its end of the socket pair.
inline constexpr int kDesktopHelperDescriptor = 3;

// A text as one line, its '\' and line ends escaped ("\\", "\n"), and the text again.
std::string OneLine(std::string_view text);
std::string FromOneLine(std::string_view line);

// How long the launcher waits for its helper's next byte: a desktop that takes longer to answer
// has hung, and the launcher goes on without it rather than hold its viewer back.
inline constexpr int kDesktopHelperPatienceMs = 5000;

enum class Read { Done, End, Late };
// One byte: Late when nothing came within `patienceMs` (never when it is negative), End at the
// descriptor's end or an error. No allocation: a crash's handler calls it.
Read ReadByte(int fd, char* byte, int patienceMs);
// One line from the descriptor, without its '\n', read a byte at a time so that nothing after
// the line is taken: End at the descriptor's end (or an error) before one.
Read ReadLine(int fd, std::string* line, int patienceMs = -1);
// The line and a '\n': false when not all of it could be written.
bool WriteLine(int fd, std::string_view line);

// Starts pelmora-desktop (beside the launcher's own executable, else where the install puts it)
// so that it is no child of the launcher and in a session of its own: neither a wait for the
// launcher's whole tree of processes nor a Ctrl-C at its terminal reaches it. Says what the
// helper says, and gives the desktop it serves; null, with the reason in *why, when the helper
// is missing, could not be started, ended without answering or reached no desktop.
// `executable` is the launcher's own real path in the device's form, as the backend read it.
std::unique_ptr<RealDesktop> StartDesktopHelper(std::u16string_view executable, std::string* why);

}  // namespace platform
