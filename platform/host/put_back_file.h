// The put-back file of a launcher in real mode (real_desktop.h): what would put back the
// desktop it changed, written before its first change and removed once it has put back, so that
// another process can do it after a launcher that vanished. These few functions need none of the
// desktops' libraries: the launcher itself writes its file.
#pragma once

#include <string>

namespace platform {

// The start of every put-back file's name, followed by its launcher's process id.
inline constexpr char kPutBackFilePrefix[] = "pelmora-put-back.";

// The folder of the put-back files, $XDG_RUNTIME_DIR; empty when it is not set to a full path.
std::string PutBackFolder();

// The process's start, in clock ticks after the system's, from /proc: with its id, it tells a
// process apart from a later one that got the same id. 0 when it does not run, has ended and
// waits only to be reaped, or /proc cannot say.
unsigned long long ProcessStart(long process);

// The put-back file of the launcher with this process id: $XDG_RUNTIME_DIR/pelmora-put-back.PID,
// made (mode 0600) before its first change, removed once it has put back what it changed. Empty
// without XDG_RUNTIME_DIR: then nothing is written and nothing can put back after the launcher.
std::string PutBackFilePath(long launcher);
// Writes the recipe to the path, with this process's id and start: false when it could not be
// written whole.
bool WritePutBackFile(const std::string& path, const std::string& recipe);

}  // namespace platform
